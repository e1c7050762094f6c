#pragma once
// The pictures of the transport buttons and of the panels' fold arrows. Each is drawn as a
// shape at the size and device-pixel ratio it is asked for, so that it stays crisp at every
// scale, in the palette's text colour; its disabled image is the same shape in the disabled
// text colour.

#include <QIcon>
#include <QSize>

namespace vcl {

enum class Glyph { StepBack, Play, StepForward, SeekStart, PlayAll, SeekEnd, FoldUp, FoldDown };

// The drawn picture.
QIcon GlyphIcon(Glyph glyph);
// The desktop's icon where its theme has the media icon of that meaning, else the drawn one.
QIcon ThemedGlyphIcon(Glyph glyph);
// The box the shape is laid out in; icons are drawn into any size with its proportions.
QSize GlyphBox(Glyph glyph);

} // namespace vcl
