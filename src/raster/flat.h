// The flat filler: one colour per face, chosen by how directly the face
// looks at the viewer.
#pragma once

#include "raster/material.h"

// Face brightness from the face normal's z: row |z| / 2 (at most 127) of the
// material's shade table, column the material's base colour. Any number of
// corners; walks the span buffer.
void FlatShadeFill(WorldPolygon* polygon);
