#pragma once
// The descriptor table below libv4l2: which descriptors, mappings and node paths belong to a
// fake camera. Everything else passes through to the real system call untouched.

#include <memory>

namespace fakev4l2 {

class Camera;

void addCamera(const std::shared_ptr<Camera>& camera);
void removeCamera(const Camera* camera);

} // namespace fakev4l2
