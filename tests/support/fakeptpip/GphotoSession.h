#pragma once
// libgphoto2's "PTP/IP Camera" at a port path, as a test drives it: the calls a still-camera
// driver makes, each giving libgphoto2's result code, and the error texts libgphoto2 gave.

#include "support/fakeptpip/Wire.h"

#include <gphoto2/gphoto2.h>

#include <string>
#include <vector>

namespace fakeptpip {

struct Added {
    CameraEventType type = GP_EVENT_UNKNOWN;
    std::string folder; // of a file or folder added
    std::string name;
    std::string text; // of an unknown event
};

class GphotoSession {
public:
    explicit GphotoSession(std::string portPath);
    ~GphotoSession();
    GphotoSession(const GphotoSession&) = delete;
    GphotoSession& operator=(const GphotoSession&) = delete;

    int connect();
    int disconnect();
    int summary(std::string& text);
    int configNames(std::vector<std::string>& names);
    int value(const std::string& name, std::string& text);
    int choices(const std::string& name, std::vector<std::string>& texts);
    int set(const std::string& name, const std::string& text);
    int capture(CameraFilePath& path);
    int trigger();
    int waitForEvent(int milliseconds, Added& event);
    int download(const std::string& folder, const std::string& name, Bytes& bytes);
    int remove(const std::string& folder, const std::string& name);
    int preview(Bytes& bytes);

    // The error texts libgphoto2 reported through the context, oldest first.
    const std::vector<std::string>& errors() const { return errors_; }

private:
    static void onError(GPContext* context, const char* text, void* self);
    int fileBytes(CameraFile* file, Bytes& bytes);
    int portInfo(GPPortInfo& info);

    std::string portPath_;
    GPPortInfoList* ports_ = nullptr;
    Camera* camera_ = nullptr;
    GPContext* context_ = nullptr;
    std::vector<std::string> errors_;
};

} // namespace fakeptpip
