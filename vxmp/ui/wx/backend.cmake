# The wx backend: real windows on wxWidgets 3.2 (GTK), built when wxWidgets is
# found and VXMP_WX is on.
option(VXMP_WX "Build the wxWidgets backend of vxmp when wxWidgets is found" ON)
if(VXMP_WX)
  find_package(wxWidgets 3.2 COMPONENTS core base)
endif()
if(VXMP_WX AND wxWidgets_FOUND)
  include(${wxWidgets_USE_FILE})
  file(GLOB VXMP_WX_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  vxmp_backend(wx SOURCES ${VXMP_WX_SOURCES} LIBRARIES ${wxWidgets_LIBRARIES})
  message(STATUS "vxmp: wx backend on wxWidgets ${wxWidgets_VERSION_STRING}")
else()
  message(STATUS "vxmp: wxWidgets not used; no wx backend")
endif()
