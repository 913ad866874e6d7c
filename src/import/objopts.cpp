/*
 * Parses option text into a singly linked list of ObjOpts records keyed by object name. Each line
 * has the form name[.field[.flag]]: value. It finds or creates the named record, then sets an
 * integer, a double or one bit of the conversion or object flags. A new record copies the first
 * nameless record in the list if there is one, or the defaults otherwise. A line the parser cannot
 * take frees the whole list and yields a fault kind and a message, which ReadObjOpts passes to
 * GUError or FatalError.
 */
#include "import/objopts.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "display/gu.h"
#include "engine/fatal.h"
#include "engine/object.h"

bool ObjOptsVerbose = false;

namespace {

// Ties a key word used in the text to the bit it sets or clears.
struct FlagName {
    const char* name;
    uint32_t bit;
};

// Conversion flags: bits 0..7 are flags 1, bits 8..15 flags 2.
const FlagName kConversionFlags[] = {
    {"IOF_Normals", IOF_Normals},
    {"IOF_CNormals", IOF_CNormals},
    {"IOF_FlipNormals", IOF_FlipNormals << 8},
    {"IOF_FlipPolygons", IOF_FlipPolygons << 8},
    {"IOF_Transparent", IOF_Transparent << 8},
};

// These bits go into the 16-bit objectFlags of a record.
const FlagName kObjectFlags[] = {
    {"O1F_ZNormals", O1F_ZNormals},
    {"O1F_NoBackSideCull", O1F_NoBackSideCull},
    {"O1F_SortMidPoint", O1F_SortMidPoint},
    {"O1F_RelMapCoords", O1F_RelMapCoords},
    {"O1F_FlipPoly", O1F_FlipPoly},
    {"O1F_SortMaxPoint", O1F_SortMaxPoint},
    {"O1F_NoViewConeTest", O1F_NoViewConeTest},
    {"O1F_ZCornerNormals", O1F_ZCornerNormals},
    {"O1F_XYCornerNormals", O1F_XYCornerNormals},
};

// The value is compared after it is uppercased, so "yes" matches YES. Any other word, such as "2",
// is a Fatal fault.
const char* const kTrueWords[] = {"TRUE", "T", "Y", "OK", "YES", "1"};
const char* const kFalseWords[] = {"FALSE", "F", "N", "NO", "0"};

// The cast keeps negative chars away from isalnum, which accepts only unsigned char values or EOF.
bool IsKeyCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The pointer is cut to unsigned, and is used only in verbose messages.
unsigned Address(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

// The kind decides whether ReadObjOpts calls GUError or FatalError.
struct Fault {
    ObjOptsFault kind;
    std::string message;
};

// Splits a line into its keys (up to the colon) and the value after it.
// False for a line that carries no keys.
bool SplitLine(std::string_view line, std::vector<std::string>& keys, std::string& value) {
    // Trace: `ship.obj_opts.O1F_FlipPoly: yes` gives the keys ship, obj_opts and O1F_FlipPoly,
    // with the value "yes". A quoted key may hold any characters, as in `"my ship".color: 3`. A
    // leading '.' gives an empty first key, which addresses the nameless record.
    keys.clear();
    value.clear();
    // Blank lines and lines that begin with any other character are skipped.
    if (line.empty() || !(IsKeyCharacter(line[0]) || line[0] == '"' || line[0] == '.')) return false;
    size_t i = 0;
    for (;;) {
        std::string key;
        if (i < line.size() && line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? line.size() : close;
            key = line.substr(i + 1, end - i - 1);
            i = close == std::string_view::npos ? line.size() : close + 1;
        } else {
            while (i < line.size() && IsKeyCharacter(line[i])) key += line[i++];
        }
        keys.push_back(key);
        size_t j = i;
        while (j < line.size() && IsBlank(line[j])) j++;
        // A line with no colon keeps its keys and an empty value.
        if (j >= line.size()) break;
        if (line[j] == ':') {
            value = line.substr(j + 1);
            break;
        }
        // Whatever single character follows a key is skipped, so the separator need not be a dot.
        i++;  // the single delimiter between two keys
    }
    size_t first = 0, last = value.size();
    while (first < last && IsBlank(value[first])) first++;
    while (last > first && IsBlank(value[last - 1])) last--;
    value = value.substr(first, last - first);
    return true;
}

bool ParseInteger(const std::string& text, int32_t& out) {
    // strtol would read "" as 0 with nothing left over, so an empty value has to be refused here.
    if (text.empty()) return false;
    char* end;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Text after the number ("12x"), range errors and values outside int32 are rejected, and out
    // is left as it was.
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

bool ParseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end;
    const double v = std::strtod(text.c_str(), &end);
    // Overflow such as "1e400" gives infinity, which is refused along with NaN.
    if (*end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// One line with keys into the list; a fault for a line it cannot take.
bool ApplyLine(const std::vector<std::string>& keys, const std::string& value, ObjOpts** head, Fault& fault) {
    const std::string& name = keys[0];
    // The name and its terminator must fit in the name field, because memcpy below copies
    // name.size() + 1 bytes.
    if (name.size() >= sizeof(ObjOpts::name)) {
        fault = {ObjOptsFault::GU, "ReadObjOpts: object name longer than 31 characters '" + name + "'"};
        return false;
    }
    if (ObjOptsVerbose) std::printf("Look for '%s'..", name.c_str());
    ObjOpts* record = nullptr;
    // The record is looked up before any is created, so one name never has two records.
    for (ObjOpts* r = *head; r && !record; r = r->next)
        if (name == r->name) record = r;
    if (record) {
        if (ObjOptsVerbose) std::printf("'found' at $%x\n", Address(record));
    } else {
        // A new record goes to the head of the list. It takes the values the nameless record holds
        // at this moment; later changes to that record do not reach it.
        record = new ObjOpts;
        const ObjOpts* model = nullptr;
        for (const ObjOpts* r = *head; r && !model; r = r->next)
            if (!r->name[0]) model = r;
        *record = model ? *model : DefaultObjOpts();
        std::memcpy(record->name, name.c_str(), name.size() + 1);
        record->next = *head;
        *head = record;
        if (ObjOptsVerbose) std::printf("Alloc new at $%x\n", Address(record));
    }
    // A line with only a name just makes sure the record exists.
    if (keys.size() == 1) return true;
    const char* n = name.c_str();
    const std::string& field = keys[1];
    if (keys.size() == 2) {
        int32_t* integer = field == "color"         ? &record->color
                           : field == "specularity" ? &record->specularity
                           : field == "rangesize"   ? &record->rangesize
                                                    : nullptr;
        // With two keys the field must be color, specularity, rangesize or specular_exponent.
        if (!integer && field != "specular_exponent") {
            fault = {ObjOptsFault::GU, "ReadObjOpts 1"};
            return false;
        }
        const bool ok = integer ? ParseInteger(value, *integer) : ParseDouble(value, record->specular_exponent);
        if (!ok) {
            fault = {ObjOptsFault::GU, "ReadObjOpts: " + name + "." + field + " needs a number, not '" + value + "'"};
            return false;
        }
        if (ObjOptsVerbose) {
            if (integer)
                std::printf("Read %s.%s: %d\n", n, field.c_str(), *integer);
            else
                std::printf("Read %s.specular_exponent: %lf\n", n, record->specular_exponent);
        }
        return true;
    }
    const bool conversion = field == "conv_opts";
    if (!conversion && field != "obj_opts") {
        fault = {ObjOptsFault::GU, "ReadObjOpts 2"};
        return false;
    }
    // Three keys name a flag; a fourth key is a fault.
    if (keys.size() > 3) {
        fault = {ObjOptsFault::GU, "ReadObjOpts 3"};
        return false;
    }
    uint32_t bit = 0;
    for (const FlagName& f :
         conversion ? std::span<const FlagName>(kConversionFlags) : std::span<const FlagName>(kObjectFlags))
        if (keys[2] == f.name) bit = f.bit;
    // A name found in neither table leaves bit at 0, which is used here as "unknown".
    if (!bit) {
        fault = {ObjOptsFault::GU, conversion ? "ReadObjOpts 4" : "ReadObjOpts 5"};
        return false;
    }
    std::string word = value;
    for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    int set = -1;
    for (const char* w : kTrueWords)
        if (word == w) set = 1;
    for (const char* w : kFalseWords)
        if (word == w) set = 0;
    if (set < 0) {
        fault = {ObjOptsFault::Fatal, "Unknown boolean word '" + word + "'\n"};
        return false;
    }
    if (conversion) {
        // The two bytes are joined into one word, so a table bit shifted by 8 lands in convFlags2.
        // Setting IOF_FlipNormals << 8 sets IOF_FlipNormals in convFlags2.
        uint32_t flags = record->convFlags1 | uint32_t(record->convFlags2) << 8;
        flags = set ? flags | bit : flags & ~bit;
        record->convFlags1 = uint8_t(flags);
        record->convFlags2 = uint8_t(flags >> 8);
        if (ObjOptsVerbose) std::printf("Read %s.conv_opts: $%x\n", n, flags);
    } else {
        record->objectFlags = uint16_t(set ? record->objectFlags | bit : record->objectFlags & ~bit);
        if (ObjOptsVerbose) std::printf("Read %s.obj_opts: $%x\n", n, record->objectFlags);
    }
    return true;
}

}  // namespace

ObjOpts DefaultObjOpts() {
    // Value-initialisation leaves the name empty, the next pointer null and the flags clear.
    ObjOpts o{};
    o.specularity = 256;
    o.color = 0;
    o.rangesize = 128;
    o.specular_exponent = 1.0;
    return o;
}

ObjOptsFault ParseObjOpts(std::string_view text, ObjOpts** head, std::string& message) {
    *head = nullptr;
    std::vector<std::string> keys;
    std::string value;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!SplitLine(line, keys, value)) continue;
        Fault fault;
        if (!ApplyLine(keys, value, head, fault)) {
            // A fault discards every record read so far, so the caller never gets a partial list.
            FreeObjOpts(*head);
            *head = nullptr;
            message = fault.message;
            return fault.kind;
        }
    }
    return ObjOptsFault::None;
}

ObjOpts* ReadObjOpts(std::FILE* stream) {
    std::string text;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, stream)) > 0) text.append(block, n);
    ObjOpts* head;
    std::string message;
    switch (ParseObjOpts(text, &head, message)) {
        case ObjOptsFault::None: break;
        case ObjOptsFault::GU: GUError("%s", message.c_str());
        case ObjOptsFault::Fatal: FatalError("%s", message.c_str());
    }
    return head;
}

// The first record that is nameless or matches wins, and newer records come first. After
// "ship.color: 5" and then ".color: 3", FindObjOpts("ship") returns the nameless record.
const ObjOpts* FindObjOpts(const ObjOpts* list, std::string_view name) {
    for (; list; list = list->next)
        if (!list->name[0] || name == list->name) return list;
    return nullptr;
}

// An empty list frees nothing; each next pointer is saved before its record is deleted.
void FreeObjOpts(ObjOpts* list) {
    while (list) {
        ObjOpts* next = list->next;
        delete list;
        list = next;
    }
}
