/*
 * Turns a command line into a finished image in three stages: Run parses the arguments, Prepare
 * gathers every input into a Job, and Build hands that Job, now constant, to the writer for its
 * media kind. Disks and diskettes are one FAT volume, with an MBR in front on a disk; a CD is
 * built from volumes made in memory and passed to WriteIsoImage. A Failure tests true when
 * something went wrong, so each step returns the first one upwards until ImgforgeMain turns it
 * into a message and an exit code.
 */
#include "imgforge.h"

#include "boot_program.h"
#include "command_line.h"
#include "efi_signing.h"
#include "fat_geometry.h"
#include "fat_writer.h"
#include "iso_image.h"
#include "mbr.h"
#include "media_identity.h"
#include "media_section.h"
#include "platform/files.h"  // DOS paths, as vxmp maps them
#include "platform/image_io.h"
#include "source_tree.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace imgforge {

namespace {

// Everything an image is made of, read before the image file is touched.
struct Job {
  CommandLine command;
  MediaSection section;
  SourceTree tree;
  // SpecFor hands out a pointer to this member, so the Job must outlive each VolumeSpec made from
  // it.
  BootProgram boot;
  ShortName label{};
  MediaIdentity identity;
};

bool HasMbr(MediaKind kind) { return kind == MediaKind::Hdd || kind == MediaKind::Flash; }

// Diskettes stay BIOS-only: UEFI firmware starts hard disks, USB drives and CDs.
bool HasUefiPath(const Job& job) {
  return job.section.uefi && (HasMbr(job.command.mediaKind) || job.command.mediaKind == MediaKind::Cd);
}

// Fills job step by step, and the order matters: the section names the package folder, the source
// tree and the boot program are both read from that opened folder, and the EFI files join the tree
// last. On failure job is left partly filled and must not be used.
Failure Prepare(const CommandLine& command, Job* job) {
  job->command = command;
  if (Failure f = ReadMediaSection(command.configFile, command.kind, &job->section)) return f;
  int error = 0;
  std::optional<platform::Folder> package = platform::Folder::OpenPath(job->section.packageFolder, &error);
  if (!package) {
    return Fail(ROOT_DIRECTORY_NOT_FOUND, "cannot open the package folder " + job->section.packageFolder + ": " +
                                              platform::ErrorText(error));
  }
  if (Failure f = ReadSourceTree(*package, job->section.source, &job->tree)) return f;
  // The line breaks keep the parts apart: kind "a" with version "bc" gives another salt than kind
  // "ab" with version "c". A missing volume id and an empty one give the same salt.
  std::string salt = command.kind + '\n' + command.version + '\n' + command.volumeId.value_or("");
  if (Failure f = MakeMediaIdentity(std::getenv("SOURCE_DATE_EPOCH"), salt, &job->identity)) return f;
  if (job->section.boot) {
    // A CD takes the MBR code too: its image is hybrid.
    bool withMbr = HasMbr(command.mediaKind) || command.mediaKind == MediaKind::Cd;
    if (Failure f = ReadBootProgram(*package, *job->section.boot, withMbr, HasUefiPath(*job), &job->boot)) {
      return f;
    }
    if (job->section.serialCopy) {
      if (Failure f = SetSerialCopy(*job->section.serialCopy, &job->boot)) return f;
    }
    // Has to come before AddEfiBootTree below, which takes the application from job->boot for the
    // tree.
    if (Failure f = SignEfiApplication(job->section.signing, &job->boot)) return f;
  } else {
    job->boot = NonBootableProgram();
  }
  // Every medium with the UEFI path has the application in its tree: a disk
  // boots it from there, a CD from its EFI entry's own volume (BuildCd), and a
  // stick made of the CD's files from there again.
  if (job->boot.efiApplication) {
    // Done before any geometry is chosen, so that the size checks in the Build functions count
    // these files too.
    if (Failure f = AddEfiBootTree(job->boot, job->identity.now, &job->tree)) return f;
  }
  job->label = MakeVolumeLabel(ExpandLabel(job->section.label, command.version));
  return {};
}

VolumeSpec SpecFor(const Job& job, const FatGeometry& geometry) {
  VolumeSpec spec;
  spec.geometry = geometry;
  spec.label = job.label;
  spec.serial = job.identity.volumeSerial;
  spec.now = job.identity.now;
  spec.boot = &job.boot;
  return spec;
}

// For disks and diskettes, whose parts are written at fixed offsets. The CD does without it,
// because WriteIsoImage appends its pieces and takes its position from the length appended so far.
Failure SetImageSize(platform::ImageFile& image, uint64_t bytes) {
  int error = image.SetSize(bytes);
  if (error == 0) return {};
  return Fail(ERROR_ZEROING_SPACE, "cannot make the image " + std::to_string(bytes) + " bytes long: " +
                                       platform::ErrorText(error));
}

Failure BuildHardDisk(const Job& job, platform::ImageFile& image) {
  // The size on the command line wins over the one in the section.
  std::optional<uint32_t> sectors = job.command.sectors ? job.command.sectors : job.section.sectors;
  if (!sectors) return Fail(ERROR_IN_COMMAND_LINE, "no image size: give -t or Sectors in [" + job.command.kind + "]");
  // Also guards the unsigned subtraction below: a smaller count would wrap around to a huge
  // partition, and an equal one would leave it no sectors.
  if (*sectors <= kPartitionStart) {
    return Fail(IMAGE_TOO_SMALL, std::to_string(*sectors) + " sectors leave no room for a partition");
  }
  FatGeometry geometry;
  if (Failure f = ChooseFat16Geometry(*sectors - kPartitionStart, kPartitionStart, job.boot.ReservedSectors(),
                                      job.tree, &geometry)) {
    return f;
  }
  if (Failure f = CheckTreeFits(geometry, job.tree, true)) return f;
  // Widened before the multiplication: 8,388,608 sectors are 4 GiB, which would come out as 0 in
  // 32 bits.
  if (Failure f = SetImageSize(image, uint64_t{*sectors} * 512)) return f;
  Sector mbr = MakeMbr(job.boot, *sectors, job.identity.diskSignature);
  if (int error = image.Write(0, mbr)) {
    return Fail(ERROR_WRITING_MBR, "cannot write the MBR into the image: " + platform::ErrorText(error));
  }
  FileOutput out(image, uint64_t{kPartitionStart} * 512);
  return WriteFatVolume(SpecFor(job, geometry), job.tree, out);
}

// There is no MBR, so the volume starts at byte 0. The size is fixed: neither -t nor Sectors is
// looked at here.
Failure BuildDiskette(const Job& job, platform::ImageFile& image) {
  FatGeometry geometry = DisketteGeometry(job.boot.ReservedSectors());
  if (Failure f = CheckTreeFits(geometry, job.tree, true)) return f;
  if (Failure f = SetImageSize(image, uint64_t{kDisketteSectors} * 512)) return f;
  FileOutput out(image, 0);
  return WriteFatVolume(SpecFor(job, geometry), job.tree, out);
}

// The CD's boot diskette holds the boot program and, of each folder the
// Source names, its VORNDIAG.INI, where the boot program looks for the
// version.
SourceTree BootDisketteTree(const SourceTree& tree) {
  static const ShortName kVersionFile = *MakeShortName("VORNDIAG.INI");
  SourceTree boot;
  for (const SourceItem& item : tree.items) {
    // Only the direct children of a named folder are searched. A version file that is itself an
    // item, or lies deeper, is not taken.
    if (!item.node.isDirectory) continue;
    for (const SourceNode& child : item.node.children) {
      if (child.isDirectory || child.shortName != kVersionFile) continue;
      // Keeps the folder's own name and date but only one child: a folder with A.EXE, VORNDIAG.INI
      // and a subfolder ends up with VORNDIAG.INI alone. child refers to the list in item, not to
      // the one in copy, so it stays valid while that list is replaced.
      SourceItem copy{item.parent, item.node};
      copy.node.children = {child};
      boot.items.push_back(std::move(copy));
      ++boot.fileCount;
    }
  }
  return boot;
}

// A diskette-sized volume in memory: a boot image of the CD.
Failure MakeDisketteImage(const VolumeSpec& spec, const SourceTree& tree, std::vector<uint8_t>* bytes) {
  if (Failure f = CheckTreeFits(spec.geometry, tree, true)) return f;
  // The buffer gets its full size before the output is set on it, and whatever the writer leaves
  // out reads as zeros.
  bytes->assign(size_t{kDisketteSectors} * 512, 0);
  MemoryOutput out(*bytes);
  return WriteFatVolume(spec, tree, out);
}

Failure BuildCd(const Job& job, platform::ImageFile& image) {
  IsoSpec spec;
  // The volume identifier field of ISO 9660 holds 32 characters; a longer one is cut, not refused.
  spec.volumeId = job.command.volumeId.value_or(job.command.version).substr(0, 32);
  // Not enough for a hybrid image by itself: WriteIsoImage also wants a boot diskette, which is
  // made only when the section has a boot part.
  spec.mbrCode = job.boot.mbr;
  spec.identity = job.identity;
  if (job.section.boot) {
    VolumeSpec floppy = SpecFor(job, DisketteGeometry(job.boot.ReservedSectors()));
    if (Failure f = MakeDisketteImage(floppy, BootDisketteTree(job.tree), &spec.bootFloppy)) return f;
  }
  if (job.boot.efiApplication) {
    // The EFI system partition: the application and the version files; firmware
    // reads its files only, so it has no boot code.
    SourceTree tree = BootDisketteTree(job.tree);
    // Prepare added the application to job.tree; this separate tree needs it as well, since the
    // partition is a volume of its own.
    if (Failure f = AddEfiBootTree(job.boot, job.identity.now, &tree)) return f;
    BootProgram noBoot = NonBootableProgram();
    VolumeSpec partition = SpecFor(job, DisketteGeometry(noBoot.ReservedSectors()));
    // SpecFor pointed this at job.boot. The geometry above took its reserved sectors from noBoot,
    // so the boot code must come from there too.
    partition.boot = &noBoot;
    // XOR with a nonzero constant cannot give the same number back: 0x12345678 becomes 0x57721F78.
    partition.serial ^= 0x45464900u;  // "EFI": not the serial of the boot diskette
    if (Failure f = MakeDisketteImage(partition, tree, &spec.efiImage)) return f;
  }
  return WriteIsoImage(spec, job.tree, image);
}

Failure Build(const Job& job, platform::ImageFile& image) {
  switch (job.command.mediaKind) {
    case MediaKind::Hdd:
    case MediaKind::Flash:
      return BuildHardDisk(job, image);
    case MediaKind::Diskette:
    case MediaKind::DiskN:
      return BuildDiskette(job, image);
    case MediaKind::Cd:
      break;
  }
  return BuildCd(job, image);
}

Failure Run(const std::vector<std::string>& args, const std::function<void()>& afterReading,
            CommandLine::Text* text) {
  CommandLine command;
  if (Failure f = ParseCommandLine(args, &command)) return f;
  *text = command.text;
  if (command.text != CommandLine::Text::None) return {};
  platform::EndRunOnSignals({ENDED_BY_HANGUP, ENDED_BY_INTERRUPT, ENDED_BY_TERMINATION});
  Job job;
  if (Failure f = Prepare(command, &job)) return f;
  if (afterReading) afterReading();
  // The mapped path serves file access only; messages show the path as the user typed it.
  std::string path = ::platform::MapDosPath(command.imagePath);
  int error = 0;
  // Until Commit the image is a temporary file, which goes with image on any
  // failure: the target stays as it was.
  std::optional<platform::ImageFile> image = platform::ImageFile::Create(path, &error);
  if (!image) {
    return Fail(ERROR_CREATING_IMAGE, "cannot create " + command.imagePath + ": " + platform::ErrorText(error));
  }
  if (Failure f = Build(job, *image)) return f;
  if (int commitError = image->Commit()) {
    return Fail(ERROR_CLOSING_IMAGE, "cannot put the finished image in place as " + command.imagePath + ": " +
                                         platform::ErrorText(commitError));
  }
  std::printf("imgforge: %s: %s image of %llu files\n", command.imagePath.c_str(), command.kind.c_str(),
              static_cast<unsigned long long>(job.tree.fileCount));
  return {};
}

}  // namespace

int ImgforgeMain(int argc, char** argv, const std::function<void()>& afterReading) {
  CommandLine::Text text = CommandLine::Text::None;
  Failure result;
  try {
    result = Run(std::vector<std::string>(argv, argv + argc), afterReading, &text);
  } catch (const std::bad_alloc&) {
    // By now the stack has been unwound, and an image not yet committed is gone with its temporary
    // file.
    result = Fail(ERROR_ALLOCATING_MEMORY, "out of memory");
  }
  switch (text) {
    case CommandLine::Text::Usage:
      std::fputs(UsageText().c_str(), stdout);
      return HELP_DISPLAYED;
    case CommandLine::Text::Help:
      std::fputs(HelpText().c_str(), stdout);
      return IMAGE_OK;
    case CommandLine::Text::Version:
      std::fputs(VersionText().c_str(), stdout);
      return IMAGE_OK;
    case CommandLine::Text::None:
      break;
  }
  if (!result) return IMAGE_OK;
  std::fprintf(stderr, "imgforge: %s\n", result.reason.c_str());
  return result.code;
}

}  // namespace imgforge
