# The Windows build: the same sources cross-built with mingw-w64 into build-win/, whose
# package folder takes the boot programs from the Linux build (LINUX_BUILD_DIR) and whose
# tests run the programs under wine.
set(LINUX_BUILD_DIR "" CACHE PATH "The Linux build folder whose boot programs and test binaries the Windows build uses")
if(NOT EXISTS "${LINUX_BUILD_DIR}/package/BOOT/bootx64.efi")
  message(FATAL_ERROR "LINUX_BUILD_DIR (${LINUX_BUILD_DIR}) holds no built package: build the Linux programs first (scripts/build_windows.sh does)")
endif()

# Windows 10 and later; W entry points are called by their own names; mingw's localtime_r.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX _POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# sysvolsh is built for Windows once its platform layer has its Win32 part.
if(EXISTS ${CMAKE_SOURCE_DIR}/sysvolsh/platform/win32)
  set(SYSVOLSH_ON_WINDOWS ON)
else()
  set(SYSVOLSH_ON_WINDOWS OFF)
  message(STATUS "sysvolsh: no Win32 platform layer (sysvolsh/platform/win32) yet, not built for Windows")
endif()

# Runs a program of this build under wine: in the build's own wine prefix, without a
# display, with wine's own messages off.
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(WINESERVER wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT WINE64 OR NOT WINESERVER)
  message(FATAL_ERROR "wine64 is missing: scripts/setup.sh installs wine and wine64")
endif()
# By its path: a test may run the program with a PATH of its own.
find_program(FLOCK flock NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${WINE_RUN} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_RUN})
