#include "settings/ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#endif

#include "driver/settings_phase.h"
#include "support/capture.h"
#include "support/failure.h"
#include "support/scratch_dir.h"
#include "support/utf16.h"
#include "util/console.h"
#include "util/failure.h"
#include "util/platform/platform.h"

namespace kestrum {
namespace {

struct Lookup {
  const char* section;
  const char* key;
  const char* value;
};

struct IniCase {
  const char* what;
  std::string text;
  std::vector<Lookup> lookups;
};

class IniFile : public support::ScratchDir, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniFile, ReadsValuesAsTheRulesSay) {
  put("kestrum.ini", GetParam().text);
  const ini settings("kestrum.ini");
  for (const Lookup& l : GetParam().lookups) {
    EXPECT_EQ(settings.get(l.section, l.key), l.value) << l.section << "/" << l.key;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFile,
    ::testing::Values(
        IniCase{"default text",
                std::string(kDefaultSettingsText),
                {{"CONFIG", "switches", ""},
                 {"CONFIG", "importpaths", ""},
                 {"CONFIG", "debug", "off"}}},
        IniCase{"values verbatim",
                "[CONFIG]\nswitches=-O -release\nimportpaths=-version=X\nk= \"q\" =x\t",
                {{"CONFIG", "switches", "-O -release"},
                 {"CONFIG", "importpaths", "-version=X"},
                 {"CONFIG", "k", " \"q\" =x\t"}}},
        IniCase{"blanks around the sign belong to key and value",
                "[CONFIG]\ndebug = on",
                {{"CONFIG", "debug", ""}, {"CONFIG", "debug ", " on"}}},
        IniCase{"comment cuts the line",
                "[CONFIG]\nimportpaths=src // main tree\nswitches=-a//-b\n// debug=on",
                {{"CONFIG", "importpaths", "src "},
                 {"CONFIG", "switches", "-a"},
                 {"CONFIG", "debug", ""}}},
        IniCase{"a header followed by a comment",
                "[A]\n[CONFIG] // settings\nk=1\n[CONFIG]// settings\nj=2",
                {{"A", "k", "1"}, {"CONFIG", "k", ""}, {"CONFIG", "j", "2"}}},
        IniCase{"header names are exact",
                "[config]\nk=1\n[ CONFIG ]\nj=2",
                {{"CONFIG", "k", ""},
                 {"CONFIG", "j", ""},
                 {"config", "k", "1"},
                 {" CONFIG ", "j", "2"}}},
        IniCase{"brackets removed wherever they stand",
                "[a[b]c]\nk=1\n[a=b]\nj=2",
                {{"abc", "k", "1"}, {"a=b", "j", "2"}}},
        IniCase{"lines outside a named section are dropped",
                "k=0\n[]\nk=1\n[ ]\nk=2\n[S]\nplain line\n=x\nkey=",
                {{"", "k", ""},
                 {" ", "k", "2"},
                 {"S", "", "x"},
                 {"S", "key", ""},
                 {"S", "plain line", ""}}},
        IniCase{"later values win and headers merge",
                "[S]\nk=1\nj=1\n[T]\nk=t\n[S]\nk=2",
                {{"S", "k", "2"}, {"S", "j", "1"}, {"T", "k", "t"}}},
        IniCase{"mixed line ends",
                "[S]\ra=1\r\nb=2\nc=3\r\r\nd=4",
                {{"S", "a", "1"}, {"S", "b", "2"}, {"S", "c", "3"}, {"S", "d", "4"}}},
        // Notepad's encodings: UTF-8 with a byte-order mark, "Unicode"
        // (UTF-16 little-endian) and "Unicode big endian".
        IniCase{"UTF-8 byte-order mark is skipped",
                "\xEF\xBB\xBF[CONFIG]\r\ndebug=on",
                {{"CONFIG", "debug", "on"}}},
        IniCase{"only a mark at the start is skipped",
                "[CONFIG]\r\n\xEF\xBB\xBF"
                "debug=on\r\nswitches=\xEF\xBB\xBF",
                {{"CONFIG", "debug", ""},
                 {"CONFIG",
                  "\xEF\xBB\xBF"
                  "debug",
                  "on"},
                 {"CONFIG", "switches", "\xEF\xBB\xBF"}}},
        IniCase{"UTF-16 little-endian is read as its text",
                support::utf16Bytes(
                    u"\uFEFF[CONFIG]\r\nsourcepaths=caf\u00E9;\u03B1\U0001F600\r\ndebug=on"),
                {{"CONFIG", "sourcepaths", "caf\xC3\xA9;\xCE\xB1\xF0\x9F\x98\x80"},
                 {"CONFIG", "debug", "on"}}},
        IniCase{"UTF-16 big-endian is read as its text",
                support::utf16Bytes(u"\uFEFF[CONFIG]\ndebug=on\nswitches=-O // \u00E9", true),
                {{"CONFIG", "debug", "on"}, {"CONFIG", "switches", "-O "}}},
        IniCase{"UTF-16 without a mark is no text of settings",
                support::utf16Bytes(u"[CONFIG]\r\ndebug=on"),
                {{"CONFIG", "debug", ""}}},
        IniCase{"empty file", "", {{"CONFIG", "debug", ""}}}),
    [](const ::testing::TestParamInfo<IniCase>& info) {
      return support::caseName(info.param.what);
    });

class IniLoading : public support::ScratchDir {};

TEST_F(IniLoading, ZeroAndHighBytesStayInValues) {
  put("kestrum.ini", std::string("[S]\nk=a\0b\xE9;#", 12));
  EXPECT_EQ(ini("kestrum.ini").get("S", "k"), std::string("a\0b\xE9;#", 6));
}

// The lines a warning names, counted as an editor counts them (CR LF, LF
// or CR each end one), in a UTF-16 file as in a UTF-8 one.
TEST_F(IniLoading, KeysAndHeadersKeepTheirLineNumbers) {
  for (const std::string& text :
       {std::string("// c\r\n[CONFIG]\r\n\r\nrebiuld=x\n[Other]\rk=1 // =2\r\nno key"),
        support::utf16Bytes(
            u"\uFEFF// c\r\n[CONFIG]\r\n\r\nrebiuld=x\n[Other]\rk=1 // =2\r\nno key")}) {
    put("kestrum.ini", text);
    const ini settings("kestrum.ini");
    ASSERT_EQ(settings.lines().size(), 4u);
    const auto expect = [&](std::size_t i, std::size_t number, const char* section, const char* key,
                            bool header) {
      const ini::Line& line = settings.lines()[i];
      EXPECT_EQ(line.number, number) << i;
      EXPECT_EQ(line.section, section) << i;
      EXPECT_EQ(line.key, key) << i;
      EXPECT_EQ(line.isHeader, header) << i;
    };
    expect(0, 2, "CONFIG", "", true);
    expect(1, 4, "CONFIG", "rebiuld", false);
    expect(2, 5, "Other", "", true);
    expect(3, 6, "Other", "k", false);
    EXPECT_EQ(settings.undecodable(), "");
  }
}

// UTF-16 that is not well-formed holds no settings, and says why.
TEST_F(IniLoading, UndecodableUtf16HoldsNoSettings) {
  for (const std::string& text : {support::utf16Bytes(u"\uFEFF[CONFIG]\r\ndebug=on\r\nx=\xD800"),
                                  support::utf16Bytes(u"\uFEFF[CONFIG]\r\ndebug=on") + "\n"}) {
    put("kestrum.ini", text);
    const ini settings("kestrum.ini");
    EXPECT_EQ(settings.get("CONFIG", "debug"), "");
    EXPECT_TRUE(settings.lines().empty());
    EXPECT_NE(settings.undecodable(), "");
  }
}

TEST_F(IniLoading, MissingFileIsRestoredFromTheBackup) {
  put("inibackup", "[CONFIG]\r\nswitches=-O\r\n");
  std::filesystem::create_directory("prog");
  const ini settings("prog/kestrum.ini");
  EXPECT_EQ(settings.get("CONFIG", "switches"), "-O");
  EXPECT_EQ(contents("prog/kestrum.ini"), "[CONFIG]\r\nswitches=-O\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("prog"), {}), 1);
}

TEST_F(IniLoading, BackupThatCannotBeReadRestoresNothing) {
  std::filesystem::create_directory("inibackup");
  EXPECT_THROW(ini("kestrum.ini"), Failure);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST_F(IniLoading, MissingFileWithoutBackupFailsAndWritesNothing) {
  EXPECT_EQ(support::failureMessage([] { ini settings("kestrum.ini"); }),
            " no ini file: kestrum.ini");
  EXPECT_FALSE(exists("kestrum.ini"));
}

TEST_F(IniLoading, FileErrorsPassThrough) {
  std::filesystem::create_directory("kestrum.ini");
  const std::string message = support::failureMessage([] { ini settings("kestrum.ini"); });
  EXPECT_EQ(message.rfind("kestrum.ini: ", 0), 0u) << message;
}

TEST_F(IniLoading, DumpShowsEverySectionAndKey) {
  put("kestrum.ini", "[S]\nk=v\n[Empty]\n");
  const ini settings("kestrum.ini");
  const std::string shown = support::printedLines([&] { settings.dump(); });
  const std::string end = "\n";
  EXPECT_EQ(shown, std::string(kDumpTop) + end + "[S]" + end + "\tk = v" + end + end +
                       std::string(kDumpBottom));
}

#ifndef _WIN32
// A restore that runs out of space part-way: the backup is larger than the
// file system that holds the settings file. A tmpfs is mounted in a mount
// namespace of the test's own; where that is not permitted, a file size
// limit makes the write fail the same way (EFBIG instead of ENOSPC). The
// copy cut short never stands as the settings file, and is not left over.
class FullFileSystem : public support::ScratchDir {
 protected:
  static constexpr std::size_t kSpace = 64 * 1024;

  void SetUp() override {
    ScratchDir::SetUp();
    std::filesystem::create_directory("small");
    mounted_ = unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", "small", "tmpfs", 0, "size=64k") == 0;
    RecordProperty("full_file_system", mounted_ ? "tmpfs" : "RLIMIT_FSIZE");
  }
  void TearDown() override {
    if (mounted_) umount2((dir() / "small").c_str(), MNT_DETACH);
    ScratchDir::TearDown();
  }

  void withLittleSpace(const std::function<void()>& body) {
    if (mounted_) return body();
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = kSpace;
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    body();
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
  }

  bool mounted_ = false;
};

TEST_F(FullFileSystem, RestoreCutShortLeavesNoSettingsFile) {
  put("inibackup", "[CONFIG]\r\nswitches=-O\r\n" + std::string(16 * kSpace, ';'));
  withLittleSpace([] { EXPECT_THROW(ini("small/kestrum.ini"), Failure); });
  EXPECT_TRUE(std::filesystem::is_empty("small"));
}
#endif

}  // namespace
}  // namespace kestrum
