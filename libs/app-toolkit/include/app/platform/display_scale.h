#pragma once

// The scales a display asks for: the system scale from its density (dots per inch over 96) and the physical
// scale that gives views the same size in millimetres on any display (tablet presentation).

namespace app {

struct DisplayScales {
    float system = 1.0f;
    float physical = 1.0f;
};

// The application's scale for a display density: below 1 gives 1; from 1 to below 2 the integer portion plus
// the largest quarter not above the fraction; from 2 on the integer portion plus the fraction rounded down to
// a multiple of 0.4.
float snapScale(float scale);

// Pixels per millimetre times 9/50, snapped: 8.6 px/mm gives 1.5, 12 px/mm gives 2.
float physicalScale(float pixelsPerMillimetre);

// The scales of an SDL display (by index); 1 where SDL tells no density.
DisplayScales sdlDisplayScales(int display);

} // namespace app
