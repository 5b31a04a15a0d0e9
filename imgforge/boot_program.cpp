/*
 * Gathers what makes a medium boot, checks the size and marks of each piece, and places the UEFI
 * loader in the tree of files. One bounded reader fetches the bytes, and its callers judge them
 * and pick the exit code. ReadBootProgram fills a BootProgram, SetSerialCopy then patches its
 * second stage, and AddEfiBootTree puts its EFI application into a SourceTree. NonBootableProgram
 * builds its boot sector in memory and reads no file.
 */
#include "boot_program.h"

#include <algorithm>

#include "fat_format/fat_format.h"

namespace imgforge {

namespace {

// The exit codes of one boot file: open, read, size, signature.
struct FileCodes {
  int open, read, size, signature;
};
constexpr FileCodes kMbrCodes{ERROR_OPENING_MBR, ERROR_READING_MBR, INVALID_MBR_SIZE, INVALID_MBR_SIGNATURE};
constexpr FileCodes kBootCodes{ERROR_OPENING_BOOT_SECTOR, ERROR_READING_BOOT_SECTOR, INVALID_BOOT_SECTOR_SIZE,
                               INVALID_BOOT_SECTOR_SIGNATURE};

// Reads the whole of bootFolder\name, at most limit bytes (one more tells a
// longer file).
Failure ReadBootFile(const platform::Folder& package, const std::string& bootFolder, const std::string& name,
                     const FileCodes& codes, size_t limit, std::vector<uint8_t>* bytes) {
  std::string dosPath = bootFolder + "\\" + name;
  std::shared_ptr<const platform::Folder> parent;
  std::string hostName;
  // A path that does not resolve counts as a file that cannot be opened: the reason is kept, but
  // the code becomes that of this boot file.
  if (Failure f = ResolvePackagePath(package, dosPath, &parent, &hostName)) return Fail(codes.open, f.reason);
  int error = 0;
  std::optional<platform::SourceFile> file = platform::SourceFile::Open(*parent, hostName, &error);
  if (!file) return Fail(codes.open, "cannot open " + dosPath + ": " + platform::ErrorText(error));
  // With a limit of 512 the buffer takes 513 bytes, so a file of 4096 bytes comes back as 513 and
  // fails the caller's size check without being read whole.
  bytes->assign(limit + 1, 0);
  size_t got = 0;
  // A read may deliver less than was asked for, so only 0 bytes or a full buffer ends the loop.
  while (got < bytes->size()) {
    int64_t n = file->Read(std::span(bytes->data() + got, bytes->size() - got), &error);
    if (n < 0) return Fail(codes.read, "cannot read " + dosPath + ": " + platform::ErrorText(error));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes->resize(got);
  return {};
}

Failure ReadSector(const platform::Folder& package, const std::string& bootFolder, const std::string& name,
                   const FileCodes& codes, Sector* sector) {
  std::vector<uint8_t> bytes;
  if (Failure f = ReadBootFile(package, bootFolder, name, codes, 512, &bytes)) return f;
  if (bytes.size() != 512) return Fail(codes.size, name + " has " + std::to_string(bytes.size()) + " bytes, not 512");
  if (fatfmt::Load16(bytes.data() + fatfmt::BS_SIGNATURE) != fatfmt::kBootSignature)
    return Fail(codes.signature, name + " does not end in 55 AA");
  std::copy(bytes.begin(), bytes.end(), sector->begin());
  return {};
}

Failure ReadEfiApplication(const platform::Folder& package, const std::string& bootFolder, BootProgram* program) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (Failure f = ReadBootFile(package, bootFolder, "bootx64.efi", kBootCodes, kMaxEfiApplicationBytes, bytes.get())) {
    return f;
  }
  if (bytes->empty() || bytes->size() > kMaxEfiApplicationBytes) {
    return Fail(INVALID_BOOT_SECTOR_SIZE, "bootx64.efi is empty or longer than " +
                                              std::to_string(kMaxEfiApplicationBytes) + " bytes");
  }
  // A file of one byte passes the check above, so the length is tested before byte 1 is read.
  if (bytes->size() < 2 || (*bytes)[0] != 'M' || (*bytes)[1] != 'Z') {
    return Fail(INVALID_BOOT_SECTOR_SIGNATURE, "bootx64.efi is no EFI application (it does not begin with MZ)");
  }
  program->efiApplication = std::move(bytes);
  return {};
}

}  // namespace

BootProgram NonBootableProgram() {
  BootProgram program;
  Sector& s = program.bootSector;
  // A short jump counts from the end of its own two bytes: 2 + 0x3C = 0x3E, or 62, the first byte
  // after the BPB.
  s[0] = 0xEB;  // jmp short 0x3E
  s[1] = 0x3C;
  s[2] = 0x90;
  std::copy(kNoBootCode.begin(), kNoBootCode.end(), s.begin() + 0x3E);
  fatfmt::Store16(s.data() + fatfmt::BS_SIGNATURE, fatfmt::kBootSignature);
  return program;
}

Failure ReadBootProgram(const platform::Folder& package, const std::string& bootFolder, bool withMbr, bool withEfi,
                        BootProgram* program) {
  *program = BootProgram{};
  // A failure from here on can leave program partly filled, so its contents count only when no
  // Failure is returned.
  if (withMbr) {
    program->mbr.emplace();
    if (Failure f = ReadSector(package, bootFolder, "mbr.bin", kMbrCodes, &*program->mbr)) return f;
  }
  if (Failure f = ReadSector(package, bootFolder, "bootsect.bin", kBootCodes, &program->bootSector)) return f;
  if (program->bootSector[0] != 0xEB || program->bootSector[2] != 0x90) {
    return Fail(INVALID_BOOT_SECTOR_SIGNATURE, "bootsect.bin does not begin with a short jump (EB xx 90)");
  }
  const size_t limit = kMaxStage2Sectors * 512;
  if (Failure f = ReadBootFile(package, bootFolder, "stage2.bin", kBootCodes, limit, &program->stage2)) return f;
  size_t size = program->stage2.size();
  // A file above 8192 bytes arrives as 8193. Whole sectors matter because ReservedSectors divides
  // by 512: 2048 bytes give 1 + 4 = 5, while a remainder would drop out of the count.
  if (size == 0 || size % 512 != 0 || size > limit) {
    return Fail(INVALID_BOOT_SECTOR_SIZE, "stage2.bin is not 1 to " + std::to_string(kMaxStage2Sectors) +
                                              " whole sectors" + (size > limit ? " (it is longer)" : ""));
  }
  if (withEfi) return ReadEfiApplication(package, bootFolder, program);
  return {};
}

// Needs the second stage of a successful ReadBootProgram, which holds at least 512 bytes; the
// comparison and the write below do not check the length themselves.
Failure SetSerialCopy(SerialCopy copy, BootProgram* program) {
  static constexpr uint8_t kMark[] = {'S', 'T', 'G', '2'};
  std::vector<uint8_t>& stage2 = program->stage2;
  if (!std::equal(std::begin(kMark), std::end(kMark), stage2.begin() + 2)) {
    return Fail(INVALID_BOOT_SECTOR_SIGNATURE, "stage2.bin has no STG2 mark at byte 2, so SerialCopy cannot be set");
  }
  stage2[6] = static_cast<uint8_t>(copy);
  return {};
}

// The program must have been read with withEfi, as efiApplication is dereferenced without a test.
Failure AddEfiBootTree(const BootProgram& program, int64_t now, SourceTree* tree) {
  auto folder = [now](const char* name) {
    SourceNode node;
    node.hostName = name;
    node.shortName = *MakeShortName(name);
    node.isDirectory = true;
    node.mtime = now;
    return node;
  };
  SourceNode application;
  application.hostName = "BOOTX64.EFI";
  application.shortName = *MakeShortName("BOOTX64.EFI");
  application.size = program.efiApplication->size();
  application.mtime = now;
  application.contents = program.efiApplication;
  SourceNode boot = folder("BOOT");
  boot.children.push_back(std::move(application));
  SourceItem efi{nullptr, folder("EFI")};
  efi.node.children.push_back(std::move(boot));

  // The search relies on items being sorted by shortName, and inserting at the place found keeps
  // them so. The duplicate check comes before the insertion, so a refused tree is unchanged.
  auto at = std::lower_bound(tree->items.begin(), tree->items.end(), efi,
                             [](const SourceItem& a, const SourceItem& b) { return a.node.shortName < b.node.shortName; });
  if (at != tree->items.end() && at->node.shortName == efi.node.shortName) {
    return Fail(NAME_NOT_8_3, "Source names EFI, the folder of the UEFI boot path (Uefi = No leaves that out)");
  }
  tree->items.insert(at, std::move(efi));
  // One file, and the two folders EFI and BOOT.
  tree->fileCount += 1;
  tree->folderCount += 2;
  return {};
}

}  // namespace imgforge
