#pragma once
// Stored references (the References folder of the settings folder: one folder per reference,
// named by its id, with info.txt and one report CSV per page) and the report exports. Files
// are replaced through a temporary file, so a full disk or a crash keeps the previous one.
#include "kelvane/csv.h"
#include "kelvane/report.h"

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sk_app {

struct Reference {
    std::string id;    // milliseconds since 1970, also the folder's name
    std::string name;  // never empty once loaded
    std::string when;  // local "%Y-%m-%d %H:%M"
    std::map<kelvane::Page, kelvane::Report> pages;
    std::map<kelvane::Page, kelvane::Metadata> meta;
};

// "Frequency.csv" ... "PreTest.csv": the page name without hyphens.
std::string pageFileName(kelvane::Page page);

std::string infoText(const Reference& ref);
// Takes the name and when lines of an info.txt; other lines are ignored.
void readInfo(std::string_view text, Reference& ref);

// Every folder of <settings>/References with at least one readable page, newest id first
// (ids compared as text). Empty when settings is empty.
std::vector<Reference> loadReferences(const std::string& settings);
// Writes the reference's folder; false when a file could not be replaced.
bool saveReference(const std::string& settings, const Reference& ref);
void removeReference(const std::string& settings, const std::string& id);

// Pages of a reference job: Dynamics only above -42 dBFS; never Pre-Test.
std::vector<kelvane::Page> referencePages(double levelDb);
// Test frequency of a reference job: at least 20 Hz, at most 0.45 x rate and 20 kHz.
double referenceFrequency(double tone, double rate);
// Stage names joined by " → ", then " – " and the time "%H:%M".
std::string defaultReferenceName(const std::vector<std::string>& stageNames, const std::tm& local);
std::string formatWhen(const std::tm& local);

// Suggested export names.
std::string exportFileName(kelvane::Page page);
std::string referenceExportName(const std::string& name, kelvane::Page page);

// Appends one chain's pairs: the shared settings once, other keys prefixed ("B DUT") when
// the report is a comparison and the key does not begin with "Chain".
void appendChainPairs(kelvane::Metadata& out, const kelvane::Metadata& chain, const char* prefix, bool comparison);
// The header pairs of an export of the shown report. b is chain B's pairs in A + B, ref the
// selected reference in A + Reference (either may be null).
kelvane::Metadata shownExportMeta(const kelvane::Metadata* a, bool comparison, int mode, const kelvane::Metadata* b,
                                  const Reference* ref);
// The page a reference export writes: the shown page when held, else the first page.
std::optional<kelvane::Page> referenceExportPage(const Reference& ref, kelvane::Page shown);
kelvane::Metadata referenceExportMeta(const Reference& ref, kelvane::Page page);

// Writes a report CSV in lang through a temporary file; false leaves any earlier file as it was.
bool writeReportFile(const std::string& path, const kelvane::Report& report, const kelvane::Metadata& meta,
                     kelvane::Lang lang);

}  // namespace sk_app
