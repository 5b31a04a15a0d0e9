# The win32 backend: the Windows build's own windows (the dialog manager,
# comctl32, GDI), and the program's manifest linked into vxmp.exe.
if(WIN32)
  file(GLOB VXMP_WIN32_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  vxmp_backend(win32 SOURCES ${VXMP_WIN32_UI_SOURCES} LIBRARIES comctl32 comdlg32 gdi32 msimg32)
  enable_language(RC)
  # vxmp is made after the backends; the resource joins it then (the path
  # written out now: a deferred call's arguments are read when it runs).
  cmake_language(EVAL CODE "cmake_language(DEFER CALL target_sources vxmp PRIVATE [[${CMAKE_CURRENT_LIST_DIR}/vxmp.rc]])")
endif()
