#include "burn/burncd.h"

#include "app/common.h"
#include "app/runmodes.h"
#include "burn/io.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "ui/layer.h"
#include "widgets/artwork.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>

namespace burn {

const char* const kStatusWaitingForDrive = " Waiting for the drive to become ready...";
const char* const kStatusVerifying = " Verifying the CD...";

namespace {

constexpr ui::ControlId kWriterList = 1032;
constexpr ui::ControlId kBar = 1033;
constexpr ui::ControlId kPercentText = 1034;
constexpr ui::ControlId kStatusText = 1035;
constexpr ui::ControlId kAnimation = 1036;
constexpr ui::ControlId kWarning = 1037;
constexpr ui::Colour kBarColour = 0x910000;  // COLORREF: dark blue
constexpr size_t kChunk = 0x4000;            // 8 blocks a WRITE(10)

constexpr const char* kInsertMedia = "Please insert CD-R or CD-RW media in the drive then press OK to continue.";
constexpr const char* kWriterChanged =
    "The selected CD writer has changed or is no longer connected since the list was made. Nothing was written to "
    "it.";
constexpr const char* kNotReady = "The CD drive is not ready; cannot continue.";

// ---- the thread's side ----

void Progress(const BurnParams& p, unsigned percent, const char* status) {
  // Only the pointer travels and the dialog reads it later, so status must be a string literal or
  // live as long. Null keeps the status line as it is, and percent 0 keeps the bar.
  ui::PostMessage(p.window, app::WM_TASK_PROGRESS, percent, reinterpret_cast<intptr_t>(status));
}

// The thread's last word; p is the dialog's again once it is posted.
unsigned Finish(const BurnParams& p, unsigned result) {
  // The handler of this message frees the block, so a caller must return at once and not touch p
  // again.
  ui::PostMessage(p.window, app::WM_TASK_DONE, 0, 0);
  return result;
}

void Error(const BurnParams& p, const std::string& text) {
  ui::MessageBox(p.window, text, "Error", ui::MB_ICONEXCLAMATION);
}

void Verbose(const BurnParams& p, const char* text) {
  // Used for steps the burn can do without: outside verbose mode their failure goes unseen and the
  // burn continues.
  if (app::VerboseMode()) Error(p, text);
}

// The insert prompt; true when the user pressed OK.
bool AskForMedia(const BurnParams& p, const char* caption) {
  return ui::MessageBox(p.window, kInsertMedia, caption, ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION) == ui::IDOK;
}

// The medium check loop: true once a CD-R or CD-RW is ready; false when the
// user gave up or the drive is not ready (told).
bool WaitForWritableMedium(BurnParams& p) {
  for (;;) {
    // The high byte is the additional sense code and the low byte its qualifier, which is dropped
    // here: 0x3A01 becomes 0x3A00 and is treated as a missing medium.
    unsigned asc = WaitUnitReady(p.drive) & 0xFF00;
    if (asc == 0) {
      // A ready drive may still hold a pressed CD or a DVD, so the profile decides. After OK the
      // loop tests the new disc from the start.
      uint16_t profile = GetCurrentProfile(p.drive);
      if (profile == kProfileCdR || profile == kProfileCdRw) return true;
      if (!AskForMedia(p, "Unsupported media")) return false;
    } else if (asc == 0x3000 || asc == 0x3A00) {  // incompatible medium, medium not present
      if (!AskForMedia(p, "Media Problem")) return false;
    } else {
      Error(p, kNotReady);
      return false;
    }
  }
}

// The blank check loop: false when the user gave up on a disc that is written
// and cannot be erased.
bool WaitForUsableDisc(BurnParams& p) {
  while (!IsDiscBlank(p.drive)) {
    std::array<uint8_t, 4> info{};
    // True here does not mean blank: BurnThread tests again and erases a written disc. Bit 0x10 of
    // byte 2 marks an erasable disc, so 0x1E goes on and 0x0E asks for another disc.
    if (!ReadDiscInfo(p.drive, info) || (info[2] & 0x10) != 0) return true;  // erasable, or nothing known
    if (ui::MessageBox(p.window,
                       "The disc inserted in the drive is not blank and cannot be erased. Insert another disc and "
                       "click OK to try again.",
                       "Media Unusable", ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION) != ui::IDOK) {
      return false;
    }
  }
  return true;
}

// Reads the next chunk of the image into data; false (reported) when it
// cannot be read whole.
bool ReadImageChunk(platform::BinaryFile& image, std::span<char> data) {
  platform::SetLastSystemError(0);  // a short read has no error of its own
  std::optional<size_t> n = image.Read(data);
  // Both callers ask for no more than the bytes left by the measured size, so a short count is a
  // failure and not a normal end of file.
  if (n && *n == data.size()) return true;
  app::ReportLastError(false, "A read of the image file", "Error");
  return false;
}

// The image and a buffer to go through it, for the copy and the read-back.
struct ImageReader {
  platform::BinaryFile image;
  platform::PageBuffer buffer;
  uint64_t size = 0;

  bool Open(const std::string& path) {
    if (!image.OpenRead(path)) {
      app::ReportLastError(false, "Opening the image file for reading", "Error");
      return false;
    }
    if (!buffer.Allocate(kChunk)) {
      image.Close();
      app::ReportLastError(false, "Copy buffer memory allocation", "Error");
      return false;
    }
    // If the size cannot be had, the open file and the buffer are left to the destructor.
    std::optional<uint64_t> bytes = image.Size();
    if (!bytes) {
      app::ReportLastError(false, "A read of the image file", "Error");
      return false;
    }
    size = *bytes;
    return true;
  }
  ~ImageReader() {
    image.Close();
    // Bytes is empty when Open never got its buffer, so Release runs only on memory that was
    // allocated.
    if (!buffer.Bytes().empty() && !buffer.Release()) app::ReportFreeError();
  }
};

// Writes the image from LBA 0; false when it fails (the caller says so).
bool CopyImage(BurnParams& p) {
  ImageReader reader;
  if (!reader.Open(*p.imagePath)) return false;
  uint64_t size = reader.size;
  for (uint64_t remaining = size; remaining > 0;) {
    uint64_t done = size - remaining;
    // Copying owns the range from 35 up to 84: halfway through, 35 + 50 / 2 gives 60. An empty
    // image never enters the loop, so size is not 0 in the division.
    Progress(p, static_cast<unsigned>(35 + done * 50 / size), nullptr);
    // The last chunk may be shorter: 40960 bytes go out as 16384, 16384 and 8192.
    std::span<char> data = reader.buffer.Bytes().first(static_cast<size_t>(std::min<uint64_t>(kChunk, remaining)));
    if (!ReadImageChunk(reader.image, data)) return false;
    uint32_t written = 0;
    // A full chunk is a whole number of blocks, so the division is exact: after 16384 bytes the
    // next block is 8. A write that reports success but moved fewer bytes also fails.
    if (!WriteBlocks(p.drive, static_cast<uint32_t>(done / kCdBlockSize), data, &written) || written < data.size()) {
      return false;
    }
    remaining -= data.size();
  }
  return true;
}

// Reads the written blocks back and compares them with the image: the text
// of the failure, or empty when the CD holds the image.
std::string VerifyImage(BurnParams& p) {
  // A fresh reader starts at the beginning of the image again; the copy's reader was closed when
  // CopyImage returned.
  ImageReader reader;
  if (!reader.Open(*p.imagePath)) return "Cannot create the CD. The image file could not be read to verify the CD.";
  Progress(p, 85, kStatusVerifying);
  std::vector<char> disc(kChunk);
  uint64_t size = reader.size;
  std::string failure;
  for (uint64_t done = 0; done < size;) {
    // The first round posts nothing, as 85 has just been sent. Halfway gives 85 + 7 = 92, and the
    // last chunk stays below 99.
    if (done > 0) Progress(p, static_cast<unsigned>(85 + done * 14 / size), nullptr);
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunk, size - done));
    std::span<char> expected = reader.buffer.Bytes().first(chunk);
    if (!ReadImageChunk(reader.image, expected)) {
      return "Cannot create the CD. The image file could not be read to verify the CD.";
    }
    uint32_t lba = static_cast<uint32_t>(done / kCdBlockSize);
    std::span<char> readBack(disc.data(), expected.size());
    uint32_t read = 0;
    // A short read fails too; otherwise the comparison would take in bytes left from the chunk
    // before.
    if (!ReadBlocks(p.drive, lba, readBack, &read) || read < readBack.size()) {
      SAFE_FORMAT(failure, 128, false, "Cannot create the CD. Block %u of the CD could not be read back.", lba);
      return failure;
    }
    auto differs = std::mismatch(expected.begin(), expected.end(), readBack.begin());
    if (differs.first != expected.end()) {
      // Turns the offset of the first difference into a disc block: offset 5000 in the chunk at
      // block 8 is 5000 / 2048 = 2 blocks further, so block 10 is named.
      auto block = lba + static_cast<uint32_t>((differs.first - expected.begin()) / kCdBlockSize);
      SAFE_FORMAT(failure, 128, false, "Cannot create the CD. Block %u read back from the CD differs from the image.",
                  block);
      return failure;
    }
    done += expected.size();
  }
  return failure;
}

// Sets up, writes, flushes and closes the session, then reads it back: the
// text of the failure, or empty on success.
std::string WriteDisc(BurnParams& p) {
  // The order matters: the write parameters must be set before the first write, and the drive's
  // cache flushed before the session is closed. The first step to fail ends the sequence with its
  // text.
  Progress(p, 30, " Setting write parameters...");
  if (!SetWriteParameters(p.drive)) return "Cannot create the CD. Failed to set the write parameters.";
  Progress(p, 35, " Copying files...");
  if (!CopyImage(p)) return "Failed to copy the diagnostics to the CD.";
  // Percent 0 changes only the text; the bar stays where the copy left it.
  Progress(p, 0, " Waiting to write all data to the media...");
  if (!SyncCache(p.drive)) return "Cannot create the CD. Failed to write all data to the media.";
  Progress(p, 0, " Closing the CD...");
  if (!CloseSession(p.drive)) return "Cannot create the CD. Failed to close the CD.";
  // Without verify the empty text stands for success as soon as the session is closed.
  return p.verify ? VerifyImage(p) : std::string();
}

void HideDialog(ui::WindowHandle window) {
  if (ui::Backend* backend = ui::CurrentBackend()) {
    // Runs on the UI thread, which owns the dialog. The handle is looked up there because the
    // dialog may be gone by the time the request is handled.
    backend->Post([window] {
      if (ui::Dialog* dialog = ui::FindDialog(window)) dialog->ShowWindow(false);
    });
  }
}

}  // namespace

unsigned BurnThread(BurnParams* params) {
  BurnParams& p = *params;
  // The open checks the writer's identity: another drive may have its name now.
  if (!p.drive.Open(p.device, platform::DeviceHandle::Sharing::kReadOnly)) {
    if (platform::GetLastSystemError() == platform::kErrorNoDevice) {
      Error(p, kWriterChanged);
    } else {
      app::ReportLastError(false, "Opening the CD ROM drive", "Error");
    }
    return Finish(p, 0);
  }
  Progress(p, 0, kStatusWaitingForDrive);
  if (!WaitForWritableMedium(p)) return Finish(p, 0);
  Progress(p, 0, " Blank check...");
  if (!WaitForUsableDisc(p)) return Finish(p, 0);
  Progress(p, 0, kStatusWaitingForDrive);
  if ((WaitUnitReady(p.drive) >> 8) != 0) {
    Error(p, kNotReady);
    return Finish(p, 0);
  }

  // From here on the tray is locked; the end unlocks it on every path.
  if (!SetMediumLock(p.drive, true)) Verbose(p, "Could not lock the drive.");
  Progress(p, 0, " Setting CD write speed...");
  if (!SetCdSpeed(p.drive)) Verbose(p, "Could not set the optimal speed settings.");
  Progress(p, 5, " Sending OPC information...");
  if (!SendOpc(p.drive)) Verbose(p, "Could not set the OPC information.");
  Progress(p, 10, nullptr);
  if (!IsDiscBlank(p.drive)) {
    Progress(p, 0, " Erasing the CD...");
    if (!BlankDisc(p.drive)) Error(p, "Failed to erase the CD.");
  }
  unsigned result = 0;
  if (IsDiscBlank(p.drive)) {  // a disc the erase did not empty ends the burn silently
    std::string failure = WriteDisc(p);
    if (failure.empty()) {
      HideDialog(p.window);
      ui::MessageBox(p.window, "The diagnostics were successfully copied to the CD.", "Success!",
                     ui::MB_ICONINFORMATION);
      result = 1;
    } else {
      Error(p, failure);
    }
  }
  Progress(p, 100, nullptr);
  if (!SetMediumLock(p.drive, false)) Verbose(p, "Could not unlock the drive.");
  return Finish(p, result);
}

// ---- CBurnCD ----

CBurnCD::CBurnCD(ui::WindowHandle parent)
    : ui::Dialog(112, parent),
      writers_(*this, kWriterList, [](const CdWriter& w) { return w.text; },
               [](const CdWriter& a, const CdWriter& b) {
                 return a.device.name == b.device.name && a.device.identity == b.device.identity;
               }) {
  OnMessage(ui::WM_DEVICECHANGE, [this](uintptr_t event, intptr_t) {
    // Once the burn runs the list is left alone: the thread holds the writer.
    if ((event == ui::DBT_DEVICEARRIVAL || event == ui::DBT_DEVICEREMOVECOMPLETE) && !params_) RefreshList();
    return intptr_t(1);
  });
  OnMessage(app::WM_TASK_PROGRESS, [this](uintptr_t percent, intptr_t status) {
    OnTaskProgress(static_cast<unsigned>(percent), reinterpret_cast<const char*>(status));
    return intptr_t(0);
  });
  OnMessage(app::WM_TASK_DONE, [this](uintptr_t, intptr_t) {
    OnTaskDone();
    return intptr_t(0);
  });
}

bool CBurnCD::OnInitDialog() {
  Attach(kWarning, warning_);
  warning_.SetFontStyle("", 13, ui::Rgb(255, 0, 0), widgets::kFontBold);
  Item(kBar).SetBarColour(kBarColour);
  RefreshList();
  if (Item(kWriterList).Count() == 0) {
    ui::MessageBox(ui::MainWindow(), "No CD writers were found. Cannot continue with this option.", "Serious Error",
                   ui::MB_ICONSTOP);
    EndDialog(ui::IDCANCEL);
  }
  return true;
}

void CBurnCD::RefreshList() {
  std::vector<CdWriter> writers;
  EnumCdWriters([&writers](const std::string& description, const platform::BlockDevice& drive) {
    writers.push_back({drive, description});
  });
  writers_.Refill(std::move(writers));
}

void CBurnCD::OnOK() {
  if (params_) return;  // one burn per dialog
  std::optional<CdWriter> writer = writers_.Selected();
  if (!writer) {
    if (writers_.Lost()) ui::MessageBox(Handle(), kWriterChanged, "Error", ui::MB_ICONEXCLAMATION);
    return;
  }
  ui::WaitCursor wait;
  Item(ui::IDOK).Enable(false);
  Item(ui::IDCANCEL).Enable(false);
  ui::Control animation = Item(kAnimation);
  if (animation.OpenAnimation(widgets::kCopyAnimation)) animation.Play();
  Item(kStatusText).SetText(" Starting operation...");
  ui::Control bar = Item(kBar);
  bar.SetRange(0, 100);
  bar.SetPos(0);
  Item(kPercentText).SetText("0%");

  params_ = std::make_unique<BurnParams>();
  params_->window = Handle();
  params_->device = writer->device;
  params_->imagePath = imagePath_;
  params_->verify = app::VerifyWritesWanted();
  try {
    std::thread([params = params_.get()] { BurnThread(params); }).detach();
  } catch (const std::system_error& e) {
    params_.reset();
    platform::SetLastSystemError(static_cast<unsigned>(e.code().value()));
    app::ReportLastError(false, "Start copy", "Error");
    OnTaskDone();
  }
}

void CBurnCD::OnTaskProgress(unsigned percent, const char* status) {
  if (status != nullptr) Item(kStatusText).SetText(status);
  // 0 means no new position: the bar and the percent text keep their last values.
  if (percent == 0) return;
  percent = std::min(percent, 100u);
  Item(kBar).SetPos(static_cast<int>(percent));
  std::string text;
  SAFE_FORMAT(text, 9, false, "%u%%", percent);
  Item(kPercentText).SetText(text);
}

void CBurnCD::OnTaskDone() {
  if (params_) {
    // The drive is not open when the thread failed to open it.
    if (params_->drive.IsOpen()) params_->drive.Close();
    params_.reset();
  }
  // The image goes whether the burn succeeded or not.
  if (imagePath_ != nullptr) platform::DeleteLocalFile(*imagePath_);
  // IDOK is the result for a failed burn too, so a caller cannot tell success from it.
  EndDialog(ui::IDOK);
}

}  // namespace burn
