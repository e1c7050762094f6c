#pragma once
// How the originals a still camera made for a take's frames are named: the folder beside the
// movie, "scene originals" beside scene.avi, and in it each file by a frame number and the name
// the camera gave it, "00003 DSC_0125.JPG".

#include <QString>

#include <optional>

namespace take {

// The folder of originals beside the movie at a host path.
QString OriginalsFolderOf(const QString& hostMovie);
// "00003 DSC_0125.JPG": the number (a grab's, or a movie frame's), then the name on the card.
QString OriginalName(int number, const QString& onCard);
// The number an original's name begins with; none for a name of another form.
std::optional<int> NumberOfOriginal(const QString& name);

} // namespace take
