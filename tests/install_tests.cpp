// What `cmake --install` puts under a DESTDIR and what the Debian package holds: every file,
// the desktop entries, the file types, and the installed programs run from where they lie.
// The tree and the package are made once each by the fixtures InstallTree.Install and
// DebianPackage.Build (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <QFile>
#include <QMimeDatabase>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kInstallPrefix = fs::path(VELKO_INSTALL_ROOT) / "usr" / "local";
const fs::path kSource = VELKO_SOURCE_DIR;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of the test's own, removed at its end.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/velko-install-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `command` (shell words) in `folder` and collects its output.
ProgramRun RunIn(const fs::path& folder, const std::string& command) {
    TempFolder output;
    const std::string line = "cd '" + folder.string() + "' && " + command + " >'" +
                             (output.Path() / "out").string() + "' 2>'" +
                             (output.Path() / "err").string() + "'";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(output.Path() / "out"),
            ReadBytes(output.Path() / "err")};
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Every regular file under `root`, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Width and height from a PNG's header (its IHDR chunk), or 0 × 0 for a file that is none.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    return {word(16), word(20)};
}

// The name of the first element of an XML file, or empty when the file is no well-formed XML.
std::string XmlRootElement(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    std::string root;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && root.empty()) root = xml.name().toString().toStdString();
    }
    return xml.hasError() ? std::string() : root;
}

// The files of the install, relative to the prefix: the same set for `cmake --install` and the
// package.
const std::set<std::string> kInstalledFiles = {
    "bin/velko",
    "bin/velkotab",
    "share/applications/velko.desktop",
    "share/applications/velkotab.desktop",
    "share/icons/hicolor/128x128/apps/velko.png",
    "share/icons/hicolor/48x48/apps/velko.png",
    "share/icons/hicolor/scalable/apps/velko.svg",
    "share/man/man1/velko.1.gz",
    "share/man/man1/velkotab.1.gz",
    "share/mime/packages/velko.xml",
    "share/velko/nbo2.tbl",
    "share/velko/velko_afr.txt",
    "share/velko/wbo2.tbl",
};

TEST(InstallTree, HoldsEveryFileAndNothingElse) {
    ASSERT_TRUE(fs::is_directory(kInstallPrefix)) << "InstallTree.Install did not run";
    EXPECT_EQ(FilesUnder(VELKO_INSTALL_ROOT), [] {
        std::set<std::string> under_root;
        for (const std::string& file : kInstalledFiles) under_root.insert("usr/local/" + file);
        return under_root;
    }());
    for (const char* program : {"bin/velko", "bin/velkotab"}) {
        SCOPED_TRACE(program);
        const fs::perms perms = fs::status(kInstallPrefix / program).permissions();
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
    }
    // The default table is the one `velkotab --linear` writes; the ready-made ones are ours.
    EXPECT_EQ(ReadBytes(kInstallPrefix / "share/velko/velko_afr.txt"),
              ReadBytes(fs::path(VELKO_TEST_DATA) / "linear_presets.txt"));
    for (const char* table : {"wbo2.tbl", "nbo2.tbl"}) {
        EXPECT_EQ(ReadBytes(kInstallPrefix / "share/velko" / table),
                  ReadBytes(kSource / "packaging" / table))
            << table;
    }
    EXPECT_EQ(PngSize(kInstallPrefix / "share/icons/hicolor/48x48/apps/velko.png"),
              std::make_pair(48u, 48u));
    EXPECT_EQ(PngSize(kInstallPrefix / "share/icons/hicolor/128x128/apps/velko.png"),
              std::make_pair(128u, 128u));
    EXPECT_EQ(XmlRootElement(kInstallPrefix / "share/icons/hicolor/scalable/apps/velko.svg"),
              "svg");
    // Each manual page is compressed and names its program and the project's version.
    for (const char* page : {"velko", "velkotab"}) {
        SCOPED_TRACE(page);
        const fs::path file = kInstallPrefix / "share/man/man1" / (std::string(page) + ".1.gz");
        const ProgramRun unpacked = RunIn(kInstallPrefix, "gzip -dc " + Quoted(file));
        EXPECT_EQ(unpacked.status, 0) << unpacked.err;
        std::string title = page;
        for (char& c : title) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(unpacked.out.rfind(".TH " + title + " 1 \"\" \"velko " VELKO_VERSION "\"", 0), 0u)
            << unpacked.out.substr(0, 80);
        EXPECT_NE(unpacked.out.find(std::string(".SH NAME\n") + page + " \\- "), std::string::npos);
    }
}

struct DesktopCase {
    const char* file;
    const char* exec;
    const char* mime_types;  // "" for none
};

TEST(InstallTree, DesktopEntriesValidateAndStartThePrograms) {
    const DesktopCase cases[] = {
        {"velko.desktop", "Exec=velko %f", "MimeType=text/x-msl;application/x-mlvlg;"},
        {"velkotab.desktop", "Exec=velkotab", ""},
    };
    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path entry = kInstallPrefix / "share/applications" / c.file;
        const ProgramRun validated =
            RunIn(kInstallPrefix, VELKO_DESKTOP_FILE_VALIDATE " " + Quoted(entry));
        EXPECT_EQ(validated.status, 0);
        EXPECT_EQ(validated.out + validated.err, "");  // not even a hint
        const std::string text = ReadBytes(entry);
        EXPECT_NE(text.find("\n" + std::string(c.exec) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nIcon=velko\n"), std::string::npos) << text;
        if (*c.mime_types != '\0') {
            EXPECT_NE(text.find("\n" + std::string(c.mime_types) + "\n"), std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text.find("MimeType="), std::string::npos) << text;
        }
    }
}

struct MimeCase {
    const char* name;
    std::string bytes;
    const char* type;  // what the database says, or "" for none of ours
};

// The MIME file is well-formed, `update-mime-database` takes it without a word in a folder of
// the test's own, and the database it builds knows a binary log by its first bytes whatever its
// name, a text log by its name, and leaves *.xls to the spreadsheets. Qt's database reads the
// folder through XDG_DATA_DIRS, set before its first use in this process.
TEST(InstallTree, MimeTypesAreKnownByNameAndByMagic) {
    const fs::path xml = kInstallPrefix / "share/mime/packages/velko.xml";
    ASSERT_EQ(XmlRootElement(xml), "mime-info");
    TempFolder data;
    fs::create_directories(data.Path() / "mime" / "packages");
    fs::copy_file(xml, data.Path() / "mime" / "packages" / "velko.xml");
    setenv("XDG_DATA_DIRS", data.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (data.Path() / "no-user-data").c_str(), 1);
    const ProgramRun updated =
        RunIn(data.Path(), VELKO_UPDATE_MIME_DATABASE " " + Quoted(data.Path() / "mime"));
    ASSERT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(updated.out + updated.err, "");
    ASSERT_TRUE(fs::exists(data.Path() / "mime" / "mime.cache"));

    const std::string binary_log = std::string("MLVLG\0\0\x01", 8) + std::string(40, '\0');
    const std::string text_log = "\"MS2Extra comms332\"\r\nTime\tRPM\r\ns\tRPM\r\n0.000\t900\r\n";
    const MimeCase cases[] = {
        {"datalog", binary_log, "application/x-mlvlg"},
        {"drive.mlg", binary_log, "application/x-mlvlg"},
        {"DRIVE.MLG", binary_log, "application/x-mlvlg"},
        {"drive.msl", text_log, "text/x-msl"},
        {"drive.xls", text_log, ""},
        {"notes", "MARK 1\r\nnot a binary log\r\n", ""},
    };
    const QMimeDatabase database;
    for (const char* type : {"application/x-mlvlg", "text/x-msl"})
        EXPECT_TRUE(database.mimeTypeForName(type).isValid()) << type;
    for (const MimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = data.Path() / c.name;
        std::ofstream(file, std::ios::binary) << c.bytes;
        const std::string found =
            database.mimeTypeForFile(QString::fromStdString(file.string())).name().toStdString();
        if (*c.type != '\0') {
            EXPECT_EQ(found, c.type);
        } else {
            EXPECT_NE(found, "application/x-mlvlg");
            EXPECT_NE(found, "text/x-msl");
        }
    }
}

// The status line with its heap figure, which varies from run to run, as "N".
std::string WithoutHeapFigures(const std::string& report) {
    return std::regex_replace(report, std::regex("[0-9]+ Mem Used "), "N Mem Used ");
}

// The report of the build tree's viewer on the sample log, run where `velkotab --linear` wrote
// the default table.
std::string ReportWithTheDefaultTable() {
    TempFolder folder;
    const ProgramRun table =
        RunIn(folder.Path(), "LC_ALL=C " VELKO_BINARY_DIR "/tablegen/velkotab --linear");
    EXPECT_EQ(table.status, 0) << table.err;
    const ProgramRun shown =
        RunIn(folder.Path(), "LC_ALL=C " VELKO_BINARY_DIR "/viewer/velko --snapshot out.png " +
                                 Quoted(kSource / "examples/sample.xls"));
    EXPECT_EQ(shown.status, 0) << shown.err;
    return WithoutHeapFigures(shown.out);
}

// An installed viewer started in a folder without a table, with nothing in the configuration
// folder either (as from a desktop menu), reads the installed default table: its report is
// that of the build tree's viewer beside `velkotab --linear`'s table.
void ExpectViewerUsesItsInstalledTable(const fs::path& prefix) {
    TempFolder empty;
    TempFolder config;
    const ProgramRun version = RunIn(empty.Path(), Quoted(prefix / "bin/velko") + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "velko " VELKO_VERSION "\n");
    const ProgramRun shown =
        RunIn(empty.Path(), "XDG_CONFIG_HOME=" + Quoted(config.Path()) + " LC_ALL=C " +
                                Quoted(prefix / "bin/velko") + " --snapshot out.png " +
                                Quoted(kSource / "examples/sample.xls"));
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("3000 Records; WB A/FR Table Used"), std::string::npos) << shown.out;
    EXPECT_EQ(WithoutHeapFigures(shown.out), ReportWithTheDefaultTable());
    EXPECT_GT(fs::file_size(empty.Path() / "out.png"), 0u);
    EXPECT_EQ(FilesUnder(empty.Path()), std::set<std::string>{"out.png"});
}

TEST(InstallTree, InstalledViewerReadsTheInstalledDefaultTable) {
    ExpectViewerUsesItsInstalledTable(kInstallPrefix);
}

TEST(InstallTree, InstalledGeneratorCopiesTheInstalledTables) {
    TempFolder empty;
    for (const char* kind : {"wbo2", "nbo2"}) {
        SCOPED_TRACE(kind);
        const ProgramRun copied =
            RunIn(empty.Path(), Quoted(kInstallPrefix / "bin/velkotab") + " --copy " + kind);
        EXPECT_EQ(copied.status, 0) << copied.err;
        EXPECT_EQ(ReadBytes(empty.Path() / "velko_afr.txt"),
                  ReadBytes(kInstallPrefix / "share/velko" / (std::string(kind) + ".tbl")));
    }
}

// The package DebianPackage.Build made: velko_VERSION_ARCH.deb.
fs::path PackageFile() {
    const ProgramRun arch = RunIn(VELKO_PACKAGE_DIR, VELKO_DPKG " --print-architecture");
    EXPECT_EQ(arch.status, 0) << arch.err;
    const std::string name =
        "velko_" VELKO_VERSION "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb";
    return fs::path(VELKO_PACKAGE_DIR) / name;
}

std::string ControlField(const fs::path& deb, const char* field) {
    const ProgramRun r =
        RunIn(VELKO_PACKAGE_DIR, VELKO_DPKG_DEB " -f " + Quoted(deb) + " " + field);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

// Depends names Debian 12's Qt 6 libraries and the font, so that `apt install ./velko_….deb`
// brings them; the files lie under /usr, where the triggers of the desktop database, the MIME
// and icon caches and the manual pages watch, and the package brings no scripts of its own.
TEST(DebianPackage, NamedByVersionAndDependsOnQtAndTheFont) {
    const fs::path deb = PackageFile();
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb << " was not built";
    EXPECT_EQ(ControlField(deb, "Package"), "velko");
    EXPECT_EQ(ControlField(deb, "Version"), VELKO_VERSION);
    const std::string depends = ControlField(deb, "Depends");
    for (const char* package : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "fonts-liberation2"})
        EXPECT_TRUE(
            std::regex_search(depends, std::regex(std::string("(^|, )") + package + "( |,|$)")))
            << package << " in " << depends;
    const ProgramRun control =
        RunIn(VELKO_PACKAGE_DIR, VELKO_DPKG_DEB " --ctrl-tarfile " + Quoted(deb) + " | tar t");
    EXPECT_EQ(control.status, 0) << control.err;
    std::set<std::string> members;
    for (size_t at = 0; at < control.out.size();) {
        const size_t end = control.out.find('\n', at);
        members.insert(control.out.substr(at, end - at));
        at = end == std::string::npos ? control.out.size() : end + 1;
    }
    members.erase("./");
    EXPECT_EQ(members, (std::set<std::string>{"./control", "./md5sums"}));
}

TEST(DebianPackage, UnpackedHoldsTheInstalledFilesAndRunsWithItsOwnTable) {
    const fs::path deb = PackageFile();
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb << " was not built";
    TempFolder unpacked;
    const ProgramRun extracted =
        RunIn(unpacked.Path(), VELKO_DPKG_DEB " -x " + Quoted(deb) + " " + Quoted(unpacked.Path()));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(FilesUnder(unpacked.Path() / "usr"), kInstalledFiles);
    ExpectViewerUsesItsInstalledTable(unpacked.Path() / "usr");
}

}  // namespace
