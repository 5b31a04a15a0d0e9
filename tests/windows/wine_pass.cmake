# The wine pass: the black-box suites of the Linux build (LINUX_BUILD_DIR), run once more
# with the Windows program as the program under test, under wine; the same cases and the
# same oracles (mtools, fsck.fat, xorriso, qemu), so outputs, exit codes and the media
# are shown to be the same on both systems.
#
# wine_pass(<Linux test binary, below LINUX_BUILD_DIR>
#   PROGRAM <variable> <target>...       the environment variable that names the program
#                                        (and more pairs for its helpers)
#   SUITES <gtest pattern>...            the cases that run the program
#   EXCLUDE <Suite.Test> <reason>...     cases that cannot apply to a Windows program
#   EXCLUDE_ROWS <Suite.Test/row> <reason>...  rows of a case table, the same
#   [RESOURCE_LOCK <name>])              cases that must not run at the same time
#
# Every case left out is named here with the reason; nothing else is skipped.
function(wine_pass binary)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RESOURCE_LOCK" "PROGRAM;SUITES;EXCLUDE;EXCLUDE_ROWS")
  foreach(kind EXCLUDE EXCLUDE_ROWS)
    set(${kind}_names)
    list(LENGTH arg_${kind} length)
    math(EXPR odd "${length} % 2")
    if(odd)
      message(FATAL_ERROR "wine_pass(${binary}): every ${kind} entry needs its reason")
    endif()
    foreach(index RANGE 0 ${length} 2)
      if(index LESS length)
        list(GET arg_${kind} ${index} name)
        list(APPEND ${kind}_names ${name})
      endif()
    endforeach()
  endforeach()
  set(programs)
  list(LENGTH arg_PROGRAM length)
  math(EXPR last "${length} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR next "${index} + 1")
    list(GET arg_PROGRAM ${index} variable)
    list(GET arg_PROGRAM ${next} target)
    string(APPEND programs " [[${variable}=$<TARGET_FILE:${target}>]]")
  endforeach()
  string(REPLACE ";" ":" filter "${arg_SUITES}")
  if(EXCLUDE_names)
    string(REPLACE ";" ":" excluded "${EXCLUDE_names}")
    string(APPEND filter "-${excluded}")
  endif()
  string(REPLACE ";" "|" rows "${EXCLUDE_ROWS_names}")
  get_filename_component(name ${binary} NAME)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/wine_pass_${name}.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
"include([[${CMAKE_CURRENT_SOURCE_DIR}/wine_pass_discover.cmake]])
wine_pass_discover(BINARY [[${LINUX_BUILD_DIR}/${binary}]] FILTER [[${filter}]] RESOURCE_LOCK [[${arg_RESOURCE_LOCK}]]
  ENVIRONMENT${programs} [[TEST_EMULATOR=${WINE_RUN}]]
  [[WINE_PASS_DRIVES=${WINE_PREFIX}/dosdevices]] [[WINE_PASS_EXCLUDED_ROWS=${rows}]])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

wine_pass(tests/imgforge/imgforge_tests
  PROGRAM IMGFORGE_UNDER_TEST imgforge
  SUITES ExitCodesTest.* ImgforgeTexts.* ImagesTest.* SameBytes.* CdImageTest.* FlashLayoutTest.* *MediaBootTest.*
         *SerialCopyTest.* *SecureBootTest.* SecureBoot.* *InterruptedBuildTest.*
  EXCLUDE
    ExitCodesTest.SourceFileThatChangesWhileTheImageIsMade
      "runs imgforge's code in the test process (the Linux build's), not the program"
    ImagesTest.SigningKeySignsTheEfiApplicationOfEveryMedium
      "Windows has no sbsign: the Windows build answers a signing key with 82 (signing not available)"
    Kinds/SecureBootTest.* "the same: its media are signed"
    *InterruptedBuildTest.*
      "stops the program at its n-th Linux system call (strace's fault injection); wine's calls for a Windows program are others"
    ExitCodesTest.SigningKeyOfAnotherUser
      "a key's owner is a POSIX user id; the Windows build, which cannot sign, does not examine a key's owner"
  EXCLUDE_ROWS
    "ExitCodesTest.ConfigurationAndSourceTree/symbolic link in the tree"
      "wine shows a Unix symbolic link to a file as the file itself, no reparse point: no Windows program can refuse it"
    "ExitCodesTest.BootProgramFiles/mbr.bin a link"
      "the same: a link to a file, which wine shows as the file"
    "ExitCodesTest.BootProgramFiles/bootx64.efi a link"
      "the same: a link to a file, which wine shows as the file"
    "ExitCodesTest.ImageFile/the image file is a link"
      "the same: a link to a file, which wine shows as the file (and writes through)"
    "ExitCodesTest.ImageFile/a temporary file held by a running build"
      "the test holds it with flock, which Windows programs do not see; a Windows build holds its own unshared (ImageIoTest.AKilledRunsTemporaryFileGoesButNotOneInUse)"
    "ExitCodesTest.SecureBootSigning/key a link" "the same: a link to a file, which wine shows as the file"
    "ExitCodesTest.SecureBootSigning/certificate a link" "the same: a link to a file, which wine shows as the file"
    "ExitCodesTest.SecureBootSigning/the files as they should be"
      "Windows has no sbsign: the Windows build answers a signing key with 82 (signing not available)"
    "ExitCodesTest.SecureBootSigning/certificate no certificate"
      "the same: sbsign is what finds the certificate broken (83)"
    "ExitCodesTest.SecureBootSigning/key readable by the group"
      "POSIX mode bits; the Windows build, which cannot sign, does not examine a key's access list"
    "ExitCodesTest.SecureBootSigning/key readable by others" "the same: POSIX mode bits"
    "ExitCodesTest.SecureBootSigning/key writable by the group" "the same: POSIX mode bits")

# SYSVOLSH_MUTEX is one for every program of a wine session (as of a Windows one), where
# on Linux each test has its own lock folder: the shell's cases take turns.
if(TARGET sysvolsh)
  wine_pass(tests/sysvolsh_commands_tests
    PROGRAM SYSVOLSH_UNDER_TEST sysvolsh RESOURCE_LOCK SYSVOLSH_MUTEX
    SUITES CopyHd2SysTest.* CopySys2HdTest.* TextCommandTest.* TwoSidedCopyTest.*
           DamagedRootTest.* DisplayCommandsTest.* *ErrorLevelTest.* *ExactOutputTest.* HelpTest.*
           HostileLocalFileTest.* *HostileNameTest.* AttribTest.* DelTest.* DirTest.*
           MdRdTest.* RenTest.* TouchTest.*
    EXCLUDE
      HostileLocalFileTest.ALinkedTargetIsRefused
        "wine shows a Unix symbolic link to a file as the file itself, no reparse point: no Windows program can refuse it"
      HostileLocalFileTest.LinksUnderTheTemporaryNamesAreNeverFollowed "the same: links to files"
      HostileLocalFileTest.ALinkInTheLogsPlaceIsNeverWrittenThrough "the same: a link to a file"
      HostileLocalFileTest.ASourceThatIsNotARegularFileIsRefused
        "its sources are a FIFO, /dev/zero and /proc files, which Windows has not (wine shows them as files)")
  wine_pass(tests/sysvolsh_interop_tests
    PROGRAM SYSVOLSH_UNDER_TEST sysvolsh RESOURCE_LOCK SYSVOLSH_MUTEX
    SUITES *MkfsVolumeTest.* PeerImageTest.* *BrokenVolumeTest.* *RepairedVolumeTest.*)
  wine_pass(tests/sysvolsh_shell_tests
    PROGRAM SYSVOLSH_UNDER_TEST sysvolsh RESOURCE_LOCK SYSVOLSH_MUTEX
    SUITES CallTest.* LabelTest.* PipedInputTest.* IfTest.*
    EXCLUDE
      LabelTest.EndlessLoopStopsOnShutdownAndCloseEvents
        "sends SIGTERM and SIGHUP, Linux's stand-ins for the shutdown and close events, to a Linux shell it starts itself")
endif()

# vxmp in script mode on the headless backend (Windows has no wx), with the stand-in and
# the real imgforge of the Windows build under it.
if(TARGET vxmp)
  wine_pass(tests/vxmp/vxmp_tests
    PROGRAM VXMP_UNDER_TEST vxmp VXMP_STANDIN_UNDER_TEST vxmp_standin IMGFORGE_UNDER_TEST imgforge
    SUITES ScriptMode.*/headless MainDialogScript.*/headless ImageFileScript.*/headless BurnScript.*/headless
           NonAdministratorScript.*/headless DisketteScript.*/headless UsbScript.*/headless
           MediaBootScript.*/headless SameMediaScript.*
    EXCLUDE
      MainDialogScript.ALinkInTheLocksPlaceEndsTheProgram/headless
        "the Windows lock is a named mutex, not a file: there is no place to plant a link at"
      MainDialogScript.UserWhoIsNotRootIsToldAndCannotPressUsb/headless
        "starts the program as Linux's user nobody (setpriv); under wine every program runs as an administrator"
      NonAdministratorScript.CannotTickTheBurnBoxButMakesAnIsoFile/headless
        "the same: Linux's user nobody, where under wine every program runs as an administrator"
      MainDialogScript.FailedElevationKeepsTheOrdinaryCopyAndSaysWhy/headless
        "a stand-in for Linux's pkexec; Windows asks with the runas verb, which the platform seam's tests check")
  # The partition update with the real shell: sysvolsh.exe under vxmp.exe, taking turns
  # for the session's one SYSVOLSH_MUTEX.
  if(TARGET sysvolsh)
    wine_pass(tests/vxmp/vxmp_shell_tests
      PROGRAM VXMP_UNDER_TEST vxmp SYSVOLSH_UNDER_TEST sysvolsh RESOURCE_LOCK SYSVOLSH_MUTEX
      SUITES ShellUpdateScript.*/headless)
  endif()
endif()
