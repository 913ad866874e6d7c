// Object files (".eob"): whole object trees in the engine's own record
// layout, read from the loader data file, with their render materials
// prepared from the stored ones.
//
// The stream is a pre-order walk, each node's sibling subtree before its
// child subtree. One node: the 180-byte object record; points, polygons, face
// normals and corner normals, each a 32-bit count and that many elements;
// the stored materials, a count and that many 284-byte records; keyframes
// (68 bytes each, until one whose Next word is zero) if the record's keyframe
// word is non-zero; then the sibling node if the next word is non-zero and
// the child node if the child word is non-zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/loader.h"
#include "engine/object.h"

// The reader prints its progress while this is on (initially); positions
// switch it off before they load.
extern bool ObjectReaderVerbose;

enum class ObjectReadStatus {
    Ok,
    Short,        // a record or array reaches past the end of the stream, or a count is negative
    NoMemory,     // a block could not be allocated (size in ObjectReadFailedSize)
    BadIndex,     // a polygon names a point, face normal or material that its node does not have
    NoMaterials,  // a node has polygons but no materials to draw them with
    TooDeep,      // children nest deeper than kMaxObjectTreeDepth below the root
};
extern size_t ObjectReadFailedSize;
// The node (numbered in stream order from 0) being read when reading stopped.
extern int32_t ObjectReadFailedNode;

// The reader without messages or exits: reads one tree from the stream's
// current position, without recursion (a chain of siblings as long as the
// stream allows). On failure every block it took is freed and *root is
// null. A count is checked against what is left of the stream before its
// array is allocated.
ObjectReadStatus ParseObjectTree(LoaderStream* stream, Object** root);

// What stopped the reader, on one line ("node 3 has polygons but no
// materials"); empty for Ok.
std::string ObjectReadFault(ObjectReadStatus status);

// The show's reader: a stream the reader refuses ends the program with
// "load error: " and the fault through GUError; a failed allocation with
// "Out of memory, trying to allocate %d bytes." through FatalError.
Object* ReadObjectTree(LoaderStream* stream);

// Prepares the render materials of every node of the tree from its stored
// materials (phong textures, texture pictures, fillers).
void PrepareMaterials(Object* tree);

// Reads the named entry ("Can't load object" through GUError when it cannot
// be opened; a refused stream as in ReadObjectTree, with the entry's name)
// and prepares its materials.
Object* LoadObject(const char* name);

// Frees what the reader made: every node of the tree with its collections,
// stored materials and keyframes. What preparation added (material tables,
// phong textures shared through their cache, texture pictures) stays for the
// memory sweep after the position, since positions may have swapped tables.
void FreeObjectTree(Object* tree);

// ---- material preparation, piece by piece (tools and tests) ---------------

// The stored texture name up to its NUL or the end of its field.
std::string_view DefMaterialTextureName(const DefMaterial& material);
// The loader entry of a stored texture path: its base name with "raw" as the
// extension ("C:\\ART\\PATTRN2.PIC" -> "PATTRN2.raw"); empty for no texture.
std::string TextureEntryName(const DefMaterial& material);

enum class FillerChoice {
    Ok,
    UnknownMapType,  // phong and a texture but no known mapping: the phong filler stays
    UnknownMapping,  // a texture without phong and without a known mapping
};

struct MaterialFiller {
    FillFunction fill;
    const char* name;
    bool secondShadeTable;  // the filler reads the overlay shade table instead of BlendTable
    FillerChoice choice;
};

// The filler a stored material gets, given whether it has a phong texture
// (flag 0x02) and a texture picture (a name).
MaterialFiller SelectFiller(const DefMaterial& material, bool textured);

// The table NormalOverlayFill shades through (33 rows of 256). Nothing fills
// it, so such materials draw in colour 0; none of the show's objects has one.
extern uint8_t OverlayShadeTable[33 * 256];
