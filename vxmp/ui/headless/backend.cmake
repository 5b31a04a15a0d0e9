# The headless backend: no windows, always built (script mode's default).
vxmp_backend(headless SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless.cpp)
