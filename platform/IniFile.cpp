/*
 * Reads and edits INI text by parsing the whole text afresh into Line records on every call, then
 * looking up or editing those records. Writes serialize every line back. Untouched lines go back
 * as their raw text, so comments, blank lines and spacing survive; only inserted or replaced
 * entries get a new "key=value" raw. Text and Modify choose between the file at path_ and the
 * shared string. One process-wide mutex serializes writers and reads of the string.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"
#include "platform/Numbers.h"

namespace vexlo {
namespace {

// One source line. kind says which of section, key and value mean something, and raw is what
// Serialize writes back.
struct Line {
    std::string raw;      // as read, for lines we leave alone
    std::string section;  // set on section headers
    std::string key;      // set on key lines
    std::string value;
    enum Kind { Other, Section, Key } kind = Other;
};

// A CR before each newline is dropped, so CRLF text parses like LF text. A "[" line without "]"
// and a line starting with "=" stay Other. One pair of matching surrounding quotes is stripped
// from a value.
std::vector<Line> Parse(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        Line line;
        line.raw = raw;
        std::string t = Trim(raw);
        if (t.size() >= 2 && t.front() == '[') {
            auto close = t.find(']');
            if (close != std::string::npos) {
                line.kind = Line::Section;
                line.section = Trim(t.substr(1, close - 1));
            }
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            auto eq = t.find('=');
            if (eq != std::string::npos && eq > 0) {
                line.kind = Line::Key;
                line.key = Trim(t.substr(0, eq));
                line.value = Trim(t.substr(eq + 1));
                if (line.value.size() >= 2 && ((line.value.front() == '"' && line.value.back() == '"') ||
                                               (line.value.front() == '\'' && line.value.back() == '\'')))
                    line.value = line.value.substr(1, line.value.size() - 2);
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// A missing file reads as empty text, so reads give their defaults and the first write creates the
// file.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Calls fn(line) for each key line of the section; the section may occur more than once.
template <class Fn>
void ForEachKey(const std::vector<Line>& lines, const std::string& section, Fn fn) {
    // inside is reset at every header, so keys before the first header never match, while keys in
    // later occurrences of the section do.
    bool inside = false;
    for (const auto& line : lines) {
        if (line.kind == Line::Section)
            inside = EqualsNoCase(line.section, section);
        else if (inside && line.kind == Line::Key)
            fn(line);
    }
}

std::mutex& WriteMutex() {
    static std::mutex m;
    return m;
}

// Every line gets a newline, the last one included, so text without a final newline gains one and
// CRLF ends come back as LF.
std::string Serialize(const std::vector<Line>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

}  // namespace

// A file is read without the lock because this class replaces files only by rename. The shared
// string is copied under the lock because another copy may be rewriting it.
std::string IniFile::Text() const {
    if (!memory_) return ReadWholeFile(path_);
    std::lock_guard<std::mutex> lock(WriteMutex());
    return *memory_;
}

template <class Fn>
void IniFile::Modify(Fn fn) {
    // The lock spans read, edit and write-back, so two writers in this process cannot both edit
    // the same old text and lose one change.
    std::lock_guard<std::mutex> lock(WriteMutex());
    auto lines = Parse(memory_ ? *memory_ : ReadWholeFile(path_));
    fn(lines);
    if (memory_)
        *memory_ = Serialize(lines);
    else
        WriteFileAtomically(path_, Serialize(lines));
}

void WriteFileAtomically(const std::string& path, const std::string& text) {
    // The process id keeps two processes from sharing one temporary name. The temporary sits
    // beside the target so that the rename stays within one file system.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
    const char* p = text.data();
    size_t left = text.size();
    // write may store fewer bytes than asked or be interrupted, so the loop resumes from where it
    // stopped. Any other error removes the temporary and throws.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw std::runtime_error("Cannot write " + path + ": " + std::strerror(err));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data is flushed before the rename so the name never points at unwritten contents. A
    // failed flush, close or rename removes the temporary and leaves the old file in place.
    bool ok = ::fsync(fd) == 0;
    int err = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        if (ok) err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(err));
    }
}

// When the section occurs more than once, the first matching key in file order wins.
std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    std::string result = def;
    bool found = false;
    ForEachKey(Parse(Text()), section, [&](const Line& l) {
        if (!found && EqualsNoCase(l.key, key)) {
            result = l.value;
            found = true;
        }
    });
    return result;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    int v;
    return ParseIniInteger(ReadString(section, key, ""), v) ? v : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    // The default is passed through as 1 or 0. A stored "2" reads as false, while "yes" is not an
    // integer and gives def.
    return ReadInteger(section, key, def ? 1 : 0) == 1;
}

bool IniFile::SectionExists(const std::string& section) const {
    for (const auto& l : Parse(Text()))
        if (l.kind == Line::Section && EqualsNoCase(l.section, section)) return true;
    return false;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    bool found = false;
    ForEachKey(Parse(Text()), section, [&](const Line& l) { found = found || EqualsNoCase(l.key, key); });
    return found;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    for (auto& kv : ReadSectionValues(section)) keys.push_back(kv.first);
    return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    // Later duplicates of a key, compared without case, are dropped, so each key appears once with
    // its first value.
    ForEachKey(Parse(Text()), section, [&](const Line& l) {
        for (auto& kv : out)
            if (EqualsNoCase(kv.first, l.key)) return;
        out.emplace_back(l.key, l.value);
    });
    return out;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // Replaces the first matching key in any occurrence of the section and rewrites its raw text
    // as key=value, losing its old spacing and quotes. Otherwise the entry goes after the last
    // non-blank line of the section's last occurrence, ahead of trailing blanks: for "[a]", "x=1",
    // "", "[b]", writing y to a inserts at index 2.
    Modify([&](std::vector<Line>& lines) {
        Line entry;
        entry.kind = Line::Key;
        entry.key = key;
        entry.value = value;
        entry.raw = key + "=" + value;
        bool inside = false;
        size_t lastOfSection = std::string::npos;
        for (size_t i = 0; i < lines.size(); ++i) {
            auto& l = lines[i];
            if (l.kind == Line::Section) {
                inside = EqualsNoCase(l.section, section);
                if (inside) lastOfSection = i;
            } else if (inside) {
                if (l.kind == Line::Key && EqualsNoCase(l.key, key)) {
                    entry.key = l.key;  // keep the spelling already in the file
                    entry.raw = l.key + "=" + value;
                    l = entry;
                    return;
                }
                if (!Trim(l.raw).empty()) lastOfSection = i;
            }
        }
        if (lastOfSection == std::string::npos) {
            // A blank separator line is added unless the text is empty or already ends with a
            // blank line.
            if (!lines.empty() && !Trim(lines.back().raw).empty()) lines.push_back(Line{});
            Line header;
            header.kind = Line::Section;
            header.section = section;
            header.raw = "[" + section + "]";
            lines.push_back(header);
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + static_cast<long>(lastOfSection) + 1, entry);
        }
    });
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(const std::string& section) {
    // Drops every occurrence of the section: its header and all lines up to the next header,
    // comments and blanks included.
    Modify([&](std::vector<Line>& lines) {
        std::vector<Line> kept;
        bool inside = false;
        for (auto& l : lines) {
            if (l.kind == Line::Section) inside = EqualsNoCase(l.section, section);
            if (!inside) kept.push_back(std::move(l));
        }
        lines.swap(kept);
    });
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    // Removes every matching key line in every occurrence of the section. Even when nothing
    // matches, the text is still written back.
    Modify([&](std::vector<Line>& lines) {
        std::vector<Line> kept;
        bool inside = false;
        for (auto& l : lines) {
            if (l.kind == Line::Section) inside = EqualsNoCase(l.section, section);
            if (inside && l.kind == Line::Key && EqualsNoCase(l.key, key)) continue;
            kept.push_back(std::move(l));
        }
        lines.swap(kept);
    });
}

}  // namespace vexlo
