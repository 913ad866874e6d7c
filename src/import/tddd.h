// TDDD objects (the IFF object format of a 3D modelling program): a tree of
// object descriptions with points, edges, faces, brushes and keyframe cells,
// converted into the engine's object trees.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/object.h"
#include "import/brush.h"
#include "import/objopts.h"

// Conversion flags of the caller: conversion flags 1 in bits 0..7, flags 2 in
// bits 8..15 (the option records' two bytes side by side).
constexpr uint32_t IOF_MakeNormals = IOF_Normals;
constexpr uint32_t IOF_MakeCornerNormals = IOF_CNormals;
constexpr uint32_t IOF_MakeFlippedNormals = IOF_FlipNormals << 8;
constexpr uint32_t IOF_MakeFlippedPolygons = IOF_FlipPolygons << 8;
constexpr uint32_t IOF_MakeTransparent = IOF_Transparent << 8;

// FRACT: signed 16.16 fixed point.
using FractVector = std::array<int32_t, 3>;

struct TdddBrush {
    uint16_t type = 0;
    uint16_t wrap = 0;
    FractVector origin{}, axes[3]{}, size{};
    std::string name;
};

struct TdddCell {
    int32_t number = 0;
    FractVector origin{}, axes[3]{}, size{};
};

struct TdddDesc {
    std::string name;
    FractVector axes[3]{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}};
    FractVector position{};
    std::vector<FractVector> points;
    std::vector<std::array<uint16_t, 2>> edges;  // point indices
    std::vector<std::array<uint16_t, 3>> faces;  // edge indices
    bool phong = false;
    std::vector<TdddBrush> brushes;
    std::vector<TdddCell> cells;
    std::vector<TdddDesc> children;  // the newest child first
};

// The reader and the converter print their progress while this is on.
extern bool TdddVerbose;

struct ImportFault {
    enum Kind {
        None,
        Fatal,      // through FatalError
        GU,         // through GUError
        Assertion,  // an assertion of the importer: the message is its expression
    } kind = None;
    std::string message;
};

// The reader without exits: the description tree of a whole file, or a fault
// ("No FORM", "No TDDD", "No OBJ", or what is wrong where). Every count is
// checked against its chunk, every chunk against the file, every edge's
// points and every face's edges against the object's counts.
bool ParseTddd(std::span<const uint8_t> file, TdddDesc& root, ImportFault& fault);

// Reads a brush by the name a TDDD file gives it; false when it cannot.
using BrushSource = std::function<bool(const std::string& name, BrushHeader& brush)>;

// The converter without exits: the engine's object tree of a description
// tree (materials stored, not prepared), or null and a fault. conversion is
// the caller's flags, ORed with each object's option record.
Object* ConvertTddd(const TdddDesc& root, uint32_t conversion, const ObjOpts* options, const BrushSource& brushes,
                    ImportFault& fault);

// Brushes by base name (drive and directories of the stored name dropped)
// in a folder, read with ReadBrush.
BrushSource BrushesInFolder(const std::string& folder);

// The importer: reads the file, converts it (brushes from the file's own
// folder) and prepares the materials; every fault ends the program with its
// message.
Object* ImportTddd(const char* fileName, uint32_t conversion, const ObjOpts* options);
