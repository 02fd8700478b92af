// Files: names, reads and writes, identities, what a name names.

#include "util/platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "support/platform_fixture.h"

namespace kestrum::platform {
namespace {

TEST_F(PlatformTest, FileExistsForFilesAndDirectoriesOnly) {
  put("a.d", "x");
  std::filesystem::create_directory("sub");
  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "isOnDisk" : "fileExists");
    const auto there = onDisk ? isOnDisk : fileExists;
    EXPECT_TRUE(there("a.d"));
    EXPECT_TRUE(there(".\\a.d"));
    EXPECT_TRUE(there("sub"));
    EXPECT_TRUE(there("."));
    EXPECT_FALSE(there("missing.d"));
    EXPECT_FALSE(there("sub\\missing.d"));
    EXPECT_FALSE(there("missing\\a.d"));
    EXPECT_FALSE(there(""));
  }
}

// The entry alone: size, a time that a later write moves on, and whether
// it is a directory; nothing for a name that names nothing.
TEST_F(PlatformTest, FileStampGivesSizeTimeAndKind) {
  put("a.obj", "12345");
  const std::optional<FileStamp> stamp = fileStamp("a.obj");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 5u);
  EXPECT_FALSE(stamp->directory);
  std::filesystem::last_write_time(
      "a.obj", std::filesystem::last_write_time("a.obj") + std::chrono::seconds(10));
  EXPECT_GT(fileStamp(".\\a.obj")->time, stamp->time);
  std::filesystem::create_directory("sub");
  EXPECT_TRUE(fileStamp("sub")->directory);
  EXPECT_FALSE(fileStamp("missing.obj"));
  EXPECT_FALSE(fileStamp(std::string_view("a.obj\0x", 7)));
}

// The stamp that comes with a read is the one fileStamp gives, until the
// file is written again.
TEST_F(PlatformTest, ReadDiskFileGivesTheStampOfTheFileItRead) {
  put("a.d", "import b;");
  const std::optional<FileStamp> read = readDiskFile("a.d", buffer).stamp;
  ASSERT_TRUE(read);
  EXPECT_EQ(read, fileStamp("a.d"));
  EXPECT_EQ(read->size, 9u);
  std::filesystem::last_write_time(
      "a.d", std::filesystem::last_write_time("a.d") + std::chrono::seconds(10));
  EXPECT_NE(read, fileStamp("a.d"));
  EXPECT_EQ(readDiskFile("a.d", buffer).stamp, fileStamp("a.d"));
  std::filesystem::create_directory("sub");
  EXPECT_FALSE(readDiskFile("sub", buffer).stamp);
  EXPECT_FALSE(readDiskFile("missing.d", buffer).stamp);
}

TEST_F(PlatformTest, EnvironmentVariableIsItsValueOrEmpty) {
  ScopedEnvironment variable("KESTRUM_TEST_VALUE");
  variable.set("C:\\D\\bin;x");
  EXPECT_EQ(environmentVariable("KESTRUM_TEST_VALUE"), "C:\\D\\bin;x");
  variable.clear();
  EXPECT_EQ(environmentVariable("KESTRUM_TEST_VALUE"), "");
}

#ifdef _WIN32
// A file that another process has just renamed into place is open a moment
// longer for the rename, with the delete access that a rename takes.
// Reading it then works; the settings file is read so.
TEST_F(PlatformTest, FileStillOpenForItsRenameIsRead) {
  if (!os::ntFamily()) GTEST_SKIP() << "the 95/98/Me family shares no deletion";
  put("kestrum.ini", "[CONFIG]\r\n");
  const HANDLE renaming = CreateFileW(L"kestrum.ini", DELETE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(renaming, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(readWholeFile("kestrum.ini"), "[CONFIG]\r\n");
  CloseHandle(renaming);
}
#endif

TEST_F(PlatformTest, ReadGivesTheBytesExactly) {
  put("empty.d", "");
  EXPECT_EQ(readWholeFile("empty.d"), "");

  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  everyByte += "\r\n\n\r\x1A\xEF\xBB\xBF";
  put("sub/bytes.bin", everyByte);
  EXPECT_EQ(readWholeFile("sub\\bytes.bin"), everyByte);
}

TEST_F(PlatformTest, WriteCreatesOrTruncatesAndKeepsBytes) {
  writeWholeFile("new.txt", "line\r\nnext\n");
  EXPECT_EQ(contents("new.txt"), "line\r\nnext\n");

  put("long.txt", std::string(1000, 'L'));
  writeWholeFile("long.txt", "short\r\n");
  EXPECT_EQ(contents("long.txt"), "short\r\n");

  writeWholeFile("long.txt", "");
  EXPECT_TRUE(exists("long.txt"));
  EXPECT_EQ(std::filesystem::file_size("long.txt"), 0u);

  const std::string big(3 * 1024 * 1024 + 7, '\xA5');
  writeWholeFile("big.bin", big);
  EXPECT_EQ(readWholeFile("big.bin"), big);
}

TEST_F(PlatformTest, WriteNewFileNeverTouchesAnExistingOne) {
  expectDescribedFileFailure("sub\\new.txt", [] { writeNewFile("sub\\new.txt", "x"); });
  std::filesystem::create_directory("sub");
  writeNewFile("sub\\new.txt", "line\r\n");
  EXPECT_EQ(contents("sub/new.txt"), "line\r\n");
  expectDescribedFileFailure("sub\\new.txt", [] { writeNewFile("sub\\new.txt", "lost"); });
  EXPECT_EQ(contents("sub/new.txt"), "line\r\n");
  expectDescribedFileFailure("sub", [] { writeNewFile("sub", "lost"); });
  EXPECT_TRUE(std::filesystem::is_directory("sub"));
}

TEST_F(PlatformTest, ReplaceFileGivesTheNewNameInOneStep) {
  put("sub/a.tmp", "new");
  put("sub/a.ini", "old");
  replaceFile("sub\\a.tmp", "sub\\a.ini");
  EXPECT_EQ(contents("sub/a.ini"), "new");
  EXPECT_FALSE(exists("sub/a.tmp"));

  put("sub/b.tmp", "moved");
  replaceFile("sub\\b.tmp", "sub\\b.ini");
  EXPECT_EQ(contents("sub/b.ini"), "moved");
  EXPECT_FALSE(exists("sub/b.tmp"));

  expectDescribedFileFailure("sub\\c.ini", [] { replaceFile("sub\\missing", "sub\\c.ini"); });
  EXPECT_FALSE(exists("sub/c.ini"));
  EXPECT_EQ(failureOf([] { replaceFile("sub\\a.ini", "\xE9.ini"); }), kInvalidUtf8);
  EXPECT_EQ(contents("sub/a.ini"), "new");
}

TEST_F(PlatformTest, DeleteRemovesTheFile) {
  put("a.obj", "x");
  deleteFile("a.obj");
  EXPECT_FALSE(exists("a.obj"));
  EXPECT_FALSE(fileExists("a.obj"));
}

TEST_F(PlatformTest, FileFailuresCarryTheNameAndTheSystemText) {
  std::filesystem::create_directory("sub");
  expectDescribedFileFailure("missing.d", [] { readWholeFile("missing.d"); });
  expectDescribedFileFailure("no\\such\\dir.d", [] { readWholeFile("no\\such\\dir.d"); });
  expectDescribedFileFailure("sub", [] { readWholeFile("sub"); });
  expectDescribedFileFailure("no\\such\\dir.d", [] { writeWholeFile("no\\such\\dir.d", "x"); });
  expectDescribedFileFailure("sub", [] { writeWholeFile("sub", "x"); });
  expectDescribedFileFailure("missing.obj", [] { deleteFile("missing.obj"); });
  // The name stays as the caller wrote it, UTF-8 included.
  expectDescribedFileFailure("caf\xC3\xA9\\missing.d",
                             [] { readWholeFile("caf\xC3\xA9\\missing.d"); });
  EXPECT_FALSE(exists("no"));
}

// A file that another handle holds without sharing can be neither read,
// written nor deleted; the failure names the file and the system's reason,
// and nothing of the file is lost. Once the handle is closed, all works.
TEST_F(PlatformTest, FileLockedByAnotherHandleFailsUntilItIsReleased) {
  if (os::kNoFileLocks != nullptr) GTEST_SKIP() << os::kNoFileLocks;
  put("locked.d", "import a;");
  const std::string reason = os::lockedFileText();
  ASSERT_NE(reason, "");
  const std::string locked = "locked.d: " + reason;
  os::withFileLocked("locked.d", [&] {
    EXPECT_EQ(failureOf([] { readWholeFile("locked.d"); }), locked);
    EXPECT_EQ(failureOf([] { writeWholeFile("locked.d", "x"); }), locked);
    EXPECT_EQ(failureOf([] { deleteFile("locked.d"); }), locked);
  });
  EXPECT_EQ(contents("locked.d"), "import a;");

  EXPECT_EQ(readWholeFile("locked.d"), "import a;");
  writeWholeFile("locked.d", "import b;");
  EXPECT_EQ(contents("locked.d"), "import b;");
  deleteFile("locked.d");
  EXPECT_FALSE(exists("locked.d"));
}

TEST_F(PlatformTest, MalformedNamesFailBeforeTouchingTheFileSystem) {
  for (const std::string name :
       {"\xE9x", "a\xC3", "\xED\xA0\x80.d", "\xC0\xAF.d", "\xF5\x80\x80\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_EQ(failureOf([&] { fileExists(name); }), kInvalidUtf8);
    EXPECT_EQ(failureOf([&] { isOnDisk(name); }), kInvalidUtf8);
    EXPECT_EQ(failureOf([&] { readWholeFile(name); }), kInvalidUtf8);
    EXPECT_EQ(failureOf([&] { writeWholeFile(name, "x"); }), kInvalidUtf8);
    EXPECT_EQ(failureOf([&] { deleteFile(name); }), kInvalidUtf8);
    EXPECT_EQ(fileIdentity(name), std::nullopt);
    EXPECT_EQ(failureOf([&] { readDiskFile(name, buffer); }), kInvalidUtf8);
  }
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(PlatformTest, UnicodeNamesReachTheFileSystemAsUnicode) {
  StringList names{"caf\xC3\xA9.d"};
  if (os::ntFamily()) {
    names.push_back("\xE6\x97\xA5\xE6\x9C\xAC.d");  // two CJK characters
    names.push_back("\xF0\x9D\x84\x9E.d");          // beyond U+FFFF: a surrogate pair
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    writeWholeFile(name, "content");
    EXPECT_TRUE(std::filesystem::exists(pathOf(name)));
    EXPECT_TRUE(fileExists(name));
    EXPECT_EQ(readWholeFile(name), "content");
    EXPECT_TRUE(fileIdentity(name).has_value());
    EXPECT_EQ(readDiskFile(name, buffer).bytes, "content");
    deleteFile(name);
    EXPECT_FALSE(std::filesystem::exists(pathOf(name)));
  }
}

// The 95/98/Me family reaches files through the ANSI code page, where a name
// with letters outside it cannot be spelt: the system would put question
// marks or look-alikes in their place, and "Łódź.d" spelt "Lodz.d" names
// another file. Every call fails on such a name, touching nothing. The NT
// family takes it. A run that names the family it expects (the test
// script's Windows 98 prefix) checks which branch ran.
TEST_F(PlatformTest, NamesOutsideTheAnsiCodePageNeedTheNtFamily) {
  put("Lodz.d", "keep");
  for (const std::string name : {"\xE6\x97\xA5\xE6\x9C\xAC.d", "\xC5\x81\xC3\xB3\x64\xC5\xBA.d"}) {
    if (os::ntFamily()) {
      writeWholeFile(name, "x");
      EXPECT_TRUE(fileExists(name));
      continue;
    }
    expectDescribedFileFailure(name, [&] { writeWholeFile(name, "x"); });
    expectDescribedFileFailure(name, [&] { writeNewFile(name, "x"); });
    expectDescribedFileFailure(name, [&] { readWholeFile(name); });
    expectDescribedFileFailure(name, [&] { deleteFile(name); });
    expectDescribedFileFailure(name, [&] { replaceFile("Lodz.d", name); });
    expectDescribedFileFailure(name, [&] { holdWrittenFile(name, "x", Hold::whileWriting); });
    EXPECT_FALSE(fileExists(name));
    EXPECT_EQ(fileIdentity(name), std::nullopt);
    EXPECT_EQ(readDiskFile(name, buffer).kind, DiskFile::Kind::kNothing);
  }
  EXPECT_EQ(contents("Lodz.d"), "keep");
  if (!os::ntFamily()) {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
  }
  if (const auto expected = os::environmentValue("KESTRUM_EXPECTED_FAMILY")) {
    EXPECT_EQ(os::ntFamily() ? "nt" : "9x", *expected);
  }
}

// The system reads a name up to its first zero byte: such a name must not
// act on the file named by the part before the zero.
TEST_F(PlatformTest, NameWithZeroByteNeverActsOnItsPrefix) {
  put("a", "keep");
  const std::string name("a\0b", 3);
  EXPECT_FALSE(fileExists(name));
  EXPECT_FALSE(isOnDisk(name));
  expectDescribedFileFailure(name, [&] { readWholeFile(name); });
  expectDescribedFileFailure(name, [&] { writeWholeFile(name, "lost"); });
  expectDescribedFileFailure(name, [&] { deleteFile(name); });
  EXPECT_EQ(fileIdentity(name), std::nullopt);
  EXPECT_EQ(readDiskFile(name, buffer).kind, DiskFile::Kind::kNothing);
  EXPECT_EQ(contents("a"), "keep");
}

// The classic size call gives only the low 32 bits: a file of 4 GiB and a
// few bytes must never come back as those few bytes.
TEST_F(PlatformTest, FilesOf4GiBOrMoreAreRefusedNotCut) {
  const std::uint64_t fourGiB = std::uint64_t{1} << 32;
  os::makeSparseFile("huge.bin", fourGiB + 5);
  ASSERT_EQ(std::filesystem::file_size("huge.bin"), fourGiB + 5);
  expectFileFailure("huge.bin", [] { readWholeFile("huge.bin"); });
  os::makeSparseFile("huge.bin", fourGiB);
  expectFileFailure("huge.bin", [] { readWholeFile("huge.bin"); });
}

// One open tells what a name is; its bytes come with it for a file only.
TEST_F(PlatformTest, ReadDiskFileTellsWhatANameNamesFromOneOpen) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  put("a.d", everyByte + "\r\n");
  put("empty.d", "");
  std::filesystem::create_directory("sub");
  os::makeSparseFile("huge.bin", (std::uint64_t{1} << 32) + 5);

  const DiskFile a = readDiskFile("a.d", buffer);
  EXPECT_EQ(a.kind, DiskFile::Kind::kFile);
  EXPECT_EQ(a.bytes, everyByte + "\r\n");
  const auto full = fileIdentity("a.d");
  ASSERT_TRUE(a.identity.has_value());
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(a.identity->index, full->index);
  if (a.identity->volume) {
    EXPECT_EQ(a.identity->volume, full->volume);
  }
  EXPECT_EQ(volumeSerial("a.d"), full->volume);
  EXPECT_EQ(readDiskFile(".\\a.d", buffer).identity->index, full->index);
  EXPECT_NE(readDiskFile("empty.d", buffer).identity->index, full->index);

  const DiskFile empty = readDiskFile("empty.d", buffer);
  EXPECT_EQ(empty.kind, DiskFile::Kind::kFile);
  EXPECT_EQ(empty.bytes.size(), 0u);

  const DiskFile sub = readDiskFile("sub", buffer);
  EXPECT_EQ(sub.kind, DiskFile::Kind::kDirectory);
  ASSERT_TRUE(sub.identity.has_value());
  EXPECT_EQ(sub.identity->index, fileIdentity("sub")->index);

  EXPECT_EQ(readDiskFile("huge.bin", buffer).kind, DiskFile::Kind::kUnreadable);
  for (const char* missing : {"missing.d", "missing\\a.d", "a.d\\x.d", ""}) {
    const DiskFile nothing = readDiskFile(missing, buffer);
    EXPECT_EQ(nothing.kind, DiskFile::Kind::kNothing) << missing;
    EXPECT_FALSE(nothing.identity.has_value()) << missing;
  }
}

// A large file is read in pieces; after each, the bytes read so far are
// shown, the last time all of them.
TEST_F(PlatformTest, ReadDiskFileShowsWhatWasReadAfterEachPiece) {
  std::string bytes(2 * kReadPiece + kReadPiece / 2, 'x');
  bytes[kReadPiece] = 'y';
  put("big.d", bytes);
  std::vector<std::size_t> shown;
  const DiskFile big = readDiskFile("big.d", buffer, [&](std::string_view readSoFar) {
    EXPECT_EQ(readSoFar, std::string_view(bytes).substr(0, readSoFar.size()));
    shown.push_back(readSoFar.size());
  });
  EXPECT_EQ(big.bytes, bytes);
  EXPECT_EQ(shown, (std::vector<std::size_t>{kReadPiece, 2 * kReadPiece, bytes.size()}));
}

// A device is no file: it is never read (a console or a pipe would make the
// read wait) and it does not count as there.
TEST_F(PlatformTest, DevicesAreNeitherReadNorThere) {
  for (const std::string& name : os::deviceNames()) {
    EXPECT_EQ(readDiskFile(name, buffer).kind, DiskFile::Kind::kNothing) << name;
    EXPECT_FALSE(isOnDisk(name)) << name;
  }
}

TEST_F(PlatformTest, FileHeldWithoutSharingIsThereButUnreadable) {
  if (os::kNoFileLocks != nullptr) GTEST_SKIP() << os::kNoFileLocks;
  put("locked.d", "import a;");
  const auto identity = fileIdentity("locked.d");
  os::withFileLocked("locked.d", [&] {
    const DiskFile locked = readDiskFile("locked.d", buffer);
    EXPECT_EQ(locked.kind, DiskFile::Kind::kUnreadable);
    EXPECT_TRUE(isOnDisk("locked.d"));
    EXPECT_EQ(locked.identity, identity);
  });
  EXPECT_EQ(readDiskFile("locked.d", buffer).bytes, "import a;");
}

TEST_F(PlatformTest, FileIdentityIgnoresSpelling) {
  put("a.d", "x");
  put("b.d", "x");
  std::filesystem::create_directory("sub");
  const auto a = fileIdentity("a.d");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(fileIdentity(".\\a.d"), a);
  EXPECT_EQ(fileIdentity("sub\\..\\a.d"), a);
  EXPECT_NE(fileIdentity("b.d"), a);
  ASSERT_TRUE(fileIdentity("b.d").has_value());

  const auto sub = fileIdentity("sub");
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(fileIdentity("sub\\."), sub);
  EXPECT_NE(sub, a);

  EXPECT_EQ(fileIdentity("missing.d"), std::nullopt);
  EXPECT_EQ(fileIdentity("missing\\a.d"), std::nullopt);
}

TEST_F(PlatformTest, NoOperationLeavesAHandleOpen) {
  put("a.d", "content");
  std::filesystem::create_directory("sub");
  os::makeSparseFile("huge.bin", (std::uint64_t{1} << 32) + 1);
  const auto exercise = [this] {
    EXPECT_ANY_THROW(readWholeFile("missing.d"));
    EXPECT_ANY_THROW(readWholeFile("sub"));
    EXPECT_ANY_THROW(readWholeFile("huge.bin"));  // fails after the open
    EXPECT_ANY_THROW(writeWholeFile("sub", "x"));
    EXPECT_ANY_THROW(deleteFile("missing.d"));
    EXPECT_EQ(readWholeFile("a.d"), "content");
    writeWholeFile("b.d", "content");
    EXPECT_TRUE(fileIdentity("a.d").has_value());
    EXPECT_TRUE(fileIdentity("sub").has_value());
    EXPECT_FALSE(fileIdentity("missing.d").has_value());
    EXPECT_EQ(readDiskFile("a.d", buffer).kind, DiskFile::Kind::kFile);
    EXPECT_EQ(readDiskFile("sub", buffer).kind, DiskFile::Kind::kDirectory);
    EXPECT_EQ(readDiskFile("huge.bin", buffer).kind, DiskFile::Kind::kUnreadable);
    EXPECT_EQ(readDiskFile("missing.d", buffer).kind, DiskFile::Kind::kNothing);
    EXPECT_ANY_THROW(holdWrittenFile("sub", "x", Hold::whileWriting));
    holdWrittenFile("held.bat", "x", Hold::whileWriting);
    holdWrittenFile("held.rsp", "x", Hold::afterWriting).remove();
  };
  exercise();  // the first calls may open what the system keeps for later
  const std::size_t before = os::openHandleCount();
  for (int i = 0; i < 1000; ++i) exercise();
  EXPECT_EQ(os::openHandleCount(), before);
}

}  // namespace
}  // namespace kestrum::platform
