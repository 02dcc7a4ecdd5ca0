#pragma once
// The legal and information documents the application ships as Markdown files (UTF-16 little-endian with a
// byte-order mark) in two folders of its resources: a common one and one for the platform. At start-up the
// folders are listed once; afterwards a document is found by kind and language (falling back to a
// language-neutral file, then to English), its path built and the revision written at its top read.
//
// File names: the kind's base name, optionally "@" and a language code, then "." and an extension
// ("eula.md", "eula@de-DE.md"). The revision line "[rev]: # (12)" must lie within the first 64 bytes.
//
// Thread: main thread only.

#include "app/app_fwd.h"
#include "io/io_fwd.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>
#include <vector>

enum LegalDocumentKind : std::int32_t {
    LDK_WhatsNew = 0,
    LDK_Imprint = 1,
    LDK_Eula = 2,
    LDK_DataPolicy = 3,
    LDK_OpenSourceLicenses = 4,
};
inline constexpr int kLegalDocumentKindCount = 5;

struct LegalDocumentsConfig {
    std::int32_t location = 0; // IO-manager location of the folders
    char commonFolder[32] = {};
    char platformFolder[32] = {};
    char baseNames[kLegalDocumentKindCount][32] = {};
    char separator = '@';

    // Folder, "/", base name, "@" and the language code when there is one, "." and the extension; relative
    // to the location.
    void buildPath(const LegalDocumentEntry& entry, std::string& out) const;
};

// Fills the record: the resources location, "legal-common", the platform folder (at most 31 characters;
// null gives none) and the five base names.
void makeLegalDocumentsConfig(LegalDocumentsConfig* config, const char* platformFolder);

// The application's title and version, stored as major, minor, fourth, third.
struct AboutInfo {
    char16_t title[65] = {};
    std::uint32_t version[4] = {};
};

struct LegalDocumentEntry {
    std::int32_t kind = 0;
    char language[17] = {}; // empty: language-neutral
    char extension[9] = {};
    const char* folder = nullptr;
    // -1 until read (and when the file has no revision line).
    std::int32_t revision = -1;
};

class LegalDocuments {
public:
    // Rescans both folders; true when at least one could be listed.
    bool init(io::IOManager* io, const AboutInfo* about, const LegalDocumentsConfig& config);

    // The entry of the best file for the kind and language ("de-DE", "en-US"...), or -1: a file of that
    // language, else one of the same language, else the neutral file (the common folder's before the
    // platform folder's), else an English one.
    int findDocumentIndex(std::int32_t kind, const char* language) const;
    // True when there is a file; the location and the relative path are filled only with an IO manager.
    bool findDocument(std::int32_t kind, const char* language, std::int32_t* location,
                      std::string* path) const;
    // The revision of the best file, or -1 when there is none, it is not Markdown, cannot be opened or has no
    // revision line. Read once per file.
    std::int32_t readRevision(std::int32_t kind, const char* language);

    const AboutInfo& getAboutInfo() const { return about_; }
    const LegalDocumentsConfig& getConfig() const { return config_; }
    const std::vector<LegalDocumentEntry>& getEntries() const { return entries_; }
    io::IOManager* getIOManager() const { return io_; }

private:
    bool scanFolder(const char* folder);
    void addEntry(const char* name, const char* folder);

    LegalDocumentsConfig config_;
    std::vector<LegalDocumentEntry> entries_;
    io::IOManager* io_ = nullptr;
    AboutInfo about_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// The process-wide instance and the operations the application's start-up and root call.
LegalDocuments& getLegalDocuments();
bool initLegalDocuments(io::IOManager* io, const AboutInfo* about, const LegalDocumentsConfig& config);
std::int32_t readDocumentRevision(LegalDocuments& documents, std::int32_t kind, const char* language);

// The revision line's number in the first bytes of a UTF-16LE document, or -1 without one.
std::int32_t parseLegalDocumentRevision(const std::uint8_t* bytes, std::size_t length);
