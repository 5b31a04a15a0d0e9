/* The UEFI boot path of the diagnostics media: prints the same banner as the BIOS second
   stage, with the version in \DIAGS\VORNDIAG.INI of the volume this application was loaded
   from, on the firmware's console (which the firmware itself takes to a serial terminal
   where it has one), then ends qemu through its debug-exit port or shuts the machine down. */
#include <efi.h>
#include <efilib.h>

#include "diag_version.h"

enum {
  DEBUG_EXIT_PORT = 0xF4,
  EXIT_VERSION = 0, /* the BIOS second stage's values: qemu exits with (value << 1) | 1 */
  EXIT_UNKNOWN = 1,
  BANNER_SIZE = 96,
  READ_CHUNK = 512,
  SHUTDOWN_DELAY_SECONDS = 30,
};

static const char kBannerVersion[] = "Diagnostics medium, version ";
static const char kBannerUnknown[] = "Diagnostics medium, version unknown (no \\DIAGS\\VORNDIAG.INI)";

typedef struct {
  EFI_FILE_HANDLE file;
  UINT8 buffer[READ_CHUNK];
  UINTN size, position;
} FileBytes;

static int NextFileByte(void *context) {
  FileBytes *bytes = context;
  if (bytes->position == bytes->size) {
    bytes->size = READ_CHUNK;
    bytes->position = 0;
    if (EFI_ERROR(uefi_call_wrapper(bytes->file->Read, 3, bytes->file, &bytes->size, bytes->buffer)))
      bytes->size = 0;
    if (bytes->size == 0) return -1;
  }
  return bytes->buffer[bytes->position++];
}

/* The version from the application's own volume; 0 when the file or its header is missing. */
static int ReadDiagVersion(EFI_HANDLE image, char version[DIAG_VERSION_SIZE]) {
  EFI_LOADED_IMAGE *loaded;
  EFI_FILE_IO_INTERFACE *volume;
  EFI_FILE_HANDLE root;
  FileBytes bytes = {0};
  int found;

  version[0] = 0;
  if (EFI_ERROR(uefi_call_wrapper(BS->HandleProtocol, 3, image, &LoadedImageProtocol, (void **)&loaded)))
    return 0;
  if (EFI_ERROR(uefi_call_wrapper(BS->HandleProtocol, 3, loaded->DeviceHandle, &FileSystemProtocol,
                                  (void **)&volume)))
    return 0;
  if (EFI_ERROR(uefi_call_wrapper(volume->OpenVolume, 2, volume, &root))) return 0;
  if (EFI_ERROR(uefi_call_wrapper(root->Open, 5, root, &bytes.file, L"\\DIAGS\\VORNDIAG.INI",
                                  EFI_FILE_MODE_READ, 0))) {
    uefi_call_wrapper(root->Close, 1, root);
    return 0;
  }
  found = DiagVersionRead(NextFileByte, &bytes, version);
  uefi_call_wrapper(bytes.file->Close, 1, bytes.file);
  uefi_call_wrapper(root->Close, 1, root);
  return found;
}

/* Appends text to banner (BANNER_SIZE bytes) from position n; returns the new length. */
static UINTN Append(char *banner, UINTN n, const char *text) {
  while (*text != 0 && n + 1 < BANNER_SIZE) banner[n++] = *text++;
  banner[n] = 0;
  return n;
}

static UINTN BuildBanner(char *banner, int found, const char *version) {
  UINTN n = 0;
  if (found) {
    n = Append(banner, n, kBannerVersion);
    n = Append(banner, n, version);
  } else {
    n = Append(banner, n, kBannerUnknown);
  }
  return Append(banner, n, "\r\n");
}

static void OutByte(UINT16 port, UINT8 value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

static void WriteConsole(const char *text, UINTN n) {
  CHAR16 wide[BANNER_SIZE];
  for (UINTN i = 0; i < n; i++) wide[i] = (UINT8)text[i];
  wide[n] = 0;
  uefi_call_wrapper(ST->ConOut->OutputString, 2, ST->ConOut, wide);
}

/* A real machine shuts down right away otherwise, before anyone has read the banner. */
static void WaitForKeyOrTimeout(void) {
  EFI_EVENT events[2];
  EFI_EVENT timer;
  UINTN index;
  if (EFI_ERROR(uefi_call_wrapper(BS->CreateEvent, 5, EVT_TIMER, 0, NULL, NULL, &timer))) return;
  uefi_call_wrapper(BS->SetTimer, 3, timer, TimerRelative, (UINT64)SHUTDOWN_DELAY_SECONDS * 10000000);
  events[0] = ST->ConIn->WaitForKey;
  events[1] = timer;
  uefi_call_wrapper(BS->WaitForEvent, 3, 2, events, &index);
  uefi_call_wrapper(BS->CloseEvent, 1, timer);
}

EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system) {
  char version[DIAG_VERSION_SIZE];
  char banner[BANNER_SIZE];
  int found;
  UINTN n;

  InitializeLib(image, system);
  found = ReadDiagVersion(image, version);
  n = BuildBanner(banner, found, version);
  WriteConsole(banner, n);
  OutByte(DEBUG_EXIT_PORT, found ? EXIT_VERSION : EXIT_UNKNOWN);
  WaitForKeyOrTimeout();
  uefi_call_wrapper(RT->ResetSystem, 4, EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  return EFI_SUCCESS;
}
