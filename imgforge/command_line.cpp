/*
 * Turns the argument words into a CommandLine and supplies the texts the program can print about
 * itself. ParseCommandLine goes over the words twice: first for a request for one of those texts,
 * which ends parsing at once, then for options and plain words. TakeOption stores each option and
 * refuses repeats. Checks that depend on the kind of image wait until all words are read, so
 * options and plain words may be mixed in any order.
 */
#include "command_line.h"

#include <cstring>
#include <strings.h>

namespace imgforge {

namespace {

bool Equals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::optional<MediaKind> KindOf(const std::string& kind) {
  if (Equals(kind, "HDD")) return MediaKind::Hdd;
  if (Equals(kind, "FLASH")) return MediaKind::Flash;
  if (Equals(kind, "DISKETTE")) return MediaKind::Diskette;
  if (Equals(kind, "CD")) return MediaKind::Cd;
  // The length test is needed because "Disk" alone has no character after position 4 that could
  // fail the digit search. "disk2" and "Disk10" pass, "Disk" and "Disk2a" do not.
  if (kind.size() > 4 && strncasecmp(kind.c_str(), "Disk", 4) == 0 &&
      kind.find_first_not_of("0123456789", 4) == std::string::npos) {
    return MediaKind::DiskN;
  }
  return std::nullopt;
}

// The short forms ignore case where they have a letter, but the long ones must match exactly:
// "--HELP" is not recognised here and later fails as an unknown option.
CommandLine::Text TextAsked(const std::string& arg) {
  if (Equals(arg, "-h") || arg == "-?" || arg == "/?" || Equals(arg, "/h")) return CommandLine::Text::Usage;
  if (arg == "--help") return CommandLine::Text::Help;
  if (arg == "--version") return CommandLine::Text::Version;
  return CommandLine::Text::None;
}

Failure ParseSectors(const std::string& text, uint32_t* sectors) {
  // These tests keep std::stoull from throwing: it gets one to ten digits, at most 9999999999,
  // which fits 64 bits but not 32. They also stop signs and blanks, which stoull would accept.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return Fail(ERROR_IN_COMMAND_LINE, "-t needs a number of sectors, not \"" + text + "\"");
  }
  uint64_t value = std::stoull(text);
  if (value == 0) return Fail(ERROR_IN_COMMAND_LINE, "-t0 is no image size");
  // The limit itself is allowed: 0x3F0000 is 4128768, so -t4128768 passes and -t4128769 fails. The
  // comparison is made in 64 bits, before the value is narrowed.
  if (value > kMaxHardDiskSectors) {
    return Fail(IMAGE_TOO_LARGE, "-t" + text + " is more than the " + std::to_string(kMaxHardDiskSectors) +
                                     " sectors a FAT16 image can have");
  }
  *sectors = static_cast<uint32_t>(value);
  return {};
}

// One -xVALUE option into out; repeated options are refused.
Failure TakeOption(const std::string& arg, CommandLine* out, bool* seenVersion, bool* seenImage) {
  // The caller passes at least two characters, so a bare option such as "-v" gives an empty value
  // here.
  std::string value = arg.substr(2);
  switch (arg[1]) {
    case 'v':
    case 'V':
      // An empty version is accepted, so the string cannot show whether -v was given and a flag
      // has to. For -N and -t the optional itself tells.
      if (*seenVersion) return Fail(ERROR_IN_COMMAND_LINE, "-v is given twice");
      *seenVersion = true;
      out->version = value;
      return {};
    case 'N':
    case 'n':
      if (out->volumeId) return Fail(ERROR_IN_COMMAND_LINE, "-N is given twice");
      out->volumeId = value;
      return {};
    case 't':
    case 'T': {
      if (out->sectors) return Fail(ERROR_IN_COMMAND_LINE, "-t is given twice");
      uint32_t sectors = 0;
      if (Failure f = ParseSectors(value, &sectors)) return f;
      out->sectors = sectors;
      return {};
    }
    case 'i':
    case 'I':
      if (*seenImage) return Fail(ERROR_IN_COMMAND_LINE, "-i is given twice");
      if (value.empty()) return Fail(ERROR_IN_COMMAND_LINE, "-i needs the path of the image file");
      *seenImage = true;
      out->imagePath = value;
      return {};
    default:
      return Fail(ERROR_IN_COMMAND_LINE, "unknown option " + arg);
  }
}

// What -h and --help share: the kinds and the options.
constexpr const char* kOptions =
    "  KIND     HDD or FLASH: a hard disk image (MBR, one active FAT16 partition),\n"
    "           which boots on UEFI machines too (\\EFI\\BOOT\\BOOTX64.EFI)\n"
    "           DISKETTE or DiskN: a 1.44 MB FAT12 diskette image (BIOS only)\n"
    "           CD: an ISO 9660 image, bootable through an El Torito diskette image\n"
    "           and, for UEFI machines, an El Torito EFI entry; written to a disk\n"
    "           or USB drive as it is, the image boots there too (hybrid)\n"
    "           (the section of media.cfg of that name describes the image; its\n"
    "           Boot folder holds mbr.bin, bootsect.bin, stage2.bin and bootx64.efi,\n"
    "           and Uefi = No leaves the UEFI boot path out)\n"
    "  -v       the diagnostics version, shown in the volume label (%v in Label)\n"
    "  -N       CD only: the volume id of the ISO image (default: the version)\n"
    "  -t       HDD and FLASH: the image size in 512-byte sectors (default: Sectors)\n"
    "  -i       the image file to write; it is replaced only by a whole image\n";

constexpr const char* kExitCodes =
    "Exit code 0: the whole image was written. Any other code names the failure,\n"
    "explained in one line on standard error.\n";

}  // namespace

Failure ParseCommandLine(const std::vector<std::string>& argv, CommandLine* out) {
  *out = CommandLine{};
  // A request for a text wins over mistakes elsewhere: "-x -h" gives the usage although -x is
  // unknown. Success is returned with the other fields at their defaults, so the caller must look
  // at text before using them.
  for (size_t i = 1; i < argv.size(); ++i) {
    out->text = TextAsked(argv[i]);
    if (out->text != CommandLine::Text::None) return {};
  }
  std::vector<std::string> words;
  bool seenVersion = false, seenImage = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string arg = argv[i];
    if (arg.size() >= 2 && arg[0] == '-') {
      // "-v A05" as well as "-vA05": a bare option takes the next word unless
      // that is an option itself ("-v" "-iX" leaves the version empty).
      if (arg.size() == 2 && std::strchr("vVnNtTiI", arg[1]) != nullptr && i + 1 < argv.size() &&
          (argv[i + 1].empty() || argv[i + 1][0] != '-')) {
        // "-v" and "A05" become "-vA05", and the increment keeps A05 from being counted as a plain
        // word. An empty next word is used up in the same way. A value that begins with a dash
        // must be attached, as in "-i-x.img".
        arg += argv[++i];
      }
      if (Failure f = TakeOption(arg, out, &seenVersion, &seenImage)) return f;
    } else {
      words.push_back(arg);
    }
  }
  // Position decides among the plain words: the first is the configuration file, the second the
  // kind. A lone "-" counts as a plain word too.
  if (words.size() != 2) {
    return Fail(ERROR_IN_COMMAND_LINE, "expected the configuration file and the kind of image (see -h)");
  }
  out->configFile = words[0];
  out->kind = words[1];
  std::optional<MediaKind> kind = KindOf(out->kind);
  if (!kind) return Fail(INVALID_DISK_TYPE, "unknown kind of image \"" + out->kind + "\"");
  out->mediaKind = *kind;
  if (!seenVersion) return Fail(ERROR_IN_COMMAND_LINE, "-v (the diagnostics version) is missing");
  if (!seenImage) return Fail(ERROR_IN_COMMAND_LINE, "-i (the image file) is missing");
  // This cannot be checked in TakeOption, because the kind may follow the option, as in "-N X
  // media.cfg CD".
  if (out->volumeId && *kind != MediaKind::Cd) return Fail(ERROR_IN_COMMAND_LINE, "-N is for CD images only");
  if (out->sectors && *kind != MediaKind::Hdd && *kind != MediaKind::Flash) {
    return Fail(ERROR_IN_COMMAND_LINE, "-t is for HDD and FLASH images only");
  }
  return {};
}

std::string UsageText() {
  // The std::string comes first because kOptions is a pointer: two C strings cannot be joined with
  // +. The -h line stays out of kOptions since its wording differs between the two texts.
  return std::string("imgforge: builds the image of a diagnostics medium from media.cfg\n"
                     "\n"
                     "  imgforge media.cfg KIND -v\"VERSION\" [-N\"VOLUME\"] [-tSECTORS] -i\"IMAGE\"\n"
                     "  (a value may also follow its option as the next word: -v A05)\n"
                     "\n") +
         kOptions + "  -h       this text (exit code 59)\n\n" + kExitCodes;
}

std::string HelpText() {
  return std::string("Usage: imgforge CONFIG KIND -vVERSION [-NVOLUME] [-tSECTORS] -iIMAGE\n"
                     "Build the image of a diagnostics medium as the section KIND of CONFIG (the\n"
                     "package's media.cfg) describes it; the paths in CONFIG are relative to its\n"
                     "folder, the paths on the command line to the current one.\n"
                     "\n") +
         kOptions +
         "  -h       the short usage text (exit code 59)\n"
         "\n"
         "  --help     show this help and end\n"
         "  --version  show the version and end\n"
         "\n" +
         kExitCodes +
         "\n"
         "Example: imgforge /usr/lib/diagmedia/media.cfg HDD -vA05 -idiags.img\n"
         "Full documentation: man imgforge\n";
}

std::string VersionText() { return std::string("imgforge (diagmedia) ") + DIAGMEDIA_VERSION + "\n"; }

}  // namespace imgforge
