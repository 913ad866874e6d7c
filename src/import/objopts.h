// Object options files: per-object conversion options, engine flags and
// material values for the TDDD importer, as a list of records by object name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Conversion flags 1.
constexpr uint8_t IOF_Normals = 0x01;
constexpr uint8_t IOF_CNormals = 0x02;
// Conversion flags 2.
constexpr uint8_t IOF_FlipNormals = 0x01;
constexpr uint8_t IOF_FlipPolygons = 0x02;
constexpr uint8_t IOF_Transparent = 0x80;

struct ObjOpts {
    ObjOpts* next;
    char name[32];  // NUL-terminated; empty: the template for new records
    uint8_t convFlags1;
    uint8_t convFlags2;
    uint16_t objectFlags;  // O1F_ bits
    int32_t specularity;
    int32_t color;
    int32_t rangesize;
    double specular_exponent;
};

// The built-in defaults (no name, flags clear).
ObjOpts DefaultObjOpts();

// The import tools print each step of the reader while this is on.
extern bool ObjOptsVerbose;

enum class ObjOptsFault {
    None,
    GU,     // reported through GUError: "ReadObjOpts 1" .. "ReadObjOpts 5", or a name or number it cannot take
    Fatal,  // reported through FatalError: "Unknown boolean word '%s'\n"
};

// The reader without exits: the whole text into a list (newest record
// first) at *head, or a fault and its message, with nothing left allocated.
ObjOptsFault ParseObjOpts(std::string_view text, ObjOpts** head, std::string& message);

// Reads every line of the stream; a fault ends the program with its message.
ObjOpts* ReadObjOpts(std::FILE* stream);

// The first record whose name is empty or equals name; null for none.
const ObjOpts* FindObjOpts(const ObjOpts* list, std::string_view name);

void FreeObjOpts(ObjOpts* list);
