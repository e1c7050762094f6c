/*
 * Drives one libgphoto2 camera the way a still-camera driver would and hands the library's result
 * codes back to the test. connect() gives a new camera its driver abilities, then its port, then
 * starts the session, and leaves it in camera_; the calls that talk to the camera pass that
 * pointer on as it is, so connect() has to come first. Error texts arrive through a callback on
 * context_ and gather in errors_ across reconnects. The port list is loaded once and kept until
 * destruction, while widgets, files and name lists are released before the call that took them
 * returns.
 */
#include "support/fakeptpip/GphotoSession.h"

#include <fcntl.h>
#include <utility>

namespace fakeptpip {
namespace {

// Owns one CameraWidget tree and frees it however the call ends.
struct Widget {
    CameraWidget* root = nullptr;
    ~Widget() {
        if (root != nullptr) {
            gp_widget_free(root);
        }
    }
};

// Result codes below GP_OK are errors, while an index of 0 is valid. A failed load is carried
// through index into result, so the later steps are skipped and the list is still freed on the one
// way out.
int abilities(CameraAbilities& a) {
    CameraAbilitiesList* list = nullptr;
    gp_abilities_list_new(&list);
    int result = gp_abilities_list_load(list, nullptr);
    const int index = result < GP_OK ? result : gp_abilities_list_lookup_model(list, "PTP/IP Camera");
    result = index < GP_OK ? index : gp_abilities_list_get_abilities(list, index, &a);
    gp_abilities_list_free(list);
    return result;
}

} // namespace

GphotoSession::GphotoSession(std::string portPath) : portPath_(std::move(portPath)) {
    context_ = gp_context_new();
    // The context keeps a bare pointer to this session for onError(), so the object must stay at
    // its address for as long as the context is in use.
    gp_context_set_error_func(context_, &GphotoSession::onError, this);
}

GphotoSession::~GphotoSession() {
    // The camera goes first: its exit still uses context_, and an error it reports is still added
    // to errors_.
    disconnect();
    if (ports_ != nullptr) {
        gp_port_info_list_free(ports_);
    }
    gp_context_unref(context_);
}

// The info points into the list, which lives as long as the session.
int GphotoSession::portInfo(GPPortInfo& info) {
    if (ports_ == nullptr) {
        gp_port_info_list_new(&ports_);
        const int loaded = gp_port_info_list_load(ports_);
        if (loaded < GP_OK) {
            return loaded;
        }
    }
    const int index = gp_port_info_list_lookup_path(ports_, portPath_.c_str());
    return index < GP_OK ? index : gp_port_info_list_get_info(ports_, index, &info);
}

void GphotoSession::onError(GPContext* /*context*/, const char* text, void* self) {
    // The text is copied into a string of our own; self is the pointer the constructor registered.
    static_cast<GphotoSession*>(self)->errors_.emplace_back(text);
}

int GphotoSession::connect() {
    // Ends an earlier session first, as camera_ is about to be overwritten and the old camera
    // would leak.
    disconnect();
    gp_camera_new(&camera_);
    CameraAbilities a{};
    GPPortInfo info = nullptr;
    int result = abilities(a);
    // Each step runs only if the ones before it succeeded, and the first error code is returned.
    // After a failure camera_ stays set; the next connect(), disconnect() or the destructor
    // releases it.
    if (result >= GP_OK) {
        result = gp_camera_set_abilities(camera_, a);
    }
    if (result >= GP_OK) {
        result = portInfo(info);
    }
    if (result >= GP_OK) {
        result = gp_camera_set_port_info(camera_, info);
    }
    if (result >= GP_OK) {
        result = gp_camera_init(camera_, context_);
    }
    return result;
}

namespace {

// libgphoto2 2.5.30 closes descriptor 0 whenever a PTP/IP session ends; it is given /dev/null
// again, so that the next file or socket opened does not take the number and lose it at the
// next end.
void keepDescriptorZero() {
    // The query fails when descriptor 0 is closed; one that is still open is left alone.
    if (fcntl(0, F_GETFD) < 0) {
        open("/dev/null", O_RDONLY); // NOLINT: the lowest free number, 0
    }
}

} // namespace

int GphotoSession::disconnect() {
    // Without a camera this does nothing and succeeds, which lets connect() and the destructor
    // call it unconditionally.
    if (camera_ == nullptr) {
        return GP_OK;
    }
    const int result = gp_camera_exit(camera_, context_);
    gp_camera_unref(camera_);
    camera_ = nullptr;
    // Has to follow the exit, which is what closes descriptor 0; earlier it would find 0 still
    // open and do nothing.
    keepDescriptorZero();
    return result;
}

int GphotoSession::summary(std::string& text) {
    // Zero-filled, so that text becomes empty if the call fails without writing a summary.
    CameraText summary{};
    const int result = gp_camera_get_summary(camera_, &summary, context_);
    text = summary.text;
    return result;
}

int GphotoSession::configNames(std::vector<std::string>& names) {
    CameraList* list = nullptr;
    gp_list_new(&list);
    const int result = gp_camera_list_config(camera_, list, context_);
    // A failed listing adds no names. Names are appended, so what the caller already had in the
    // vector stays.
    for (int i = 0; result >= GP_OK && i < gp_list_count(list); ++i) {
        const char* name = nullptr;
        gp_list_get_name(list, i, &name);
        names.emplace_back(name);
    }
    gp_list_free(list);
    return result;
}

int GphotoSession::value(const std::string& name, std::string& text) {
    Widget w;
    int result = gp_camera_get_single_config(camera_, name.c_str(), &w.root, context_);
    const char* v = nullptr;
    if (result >= GP_OK) {
        result = gp_widget_get_value(w.root, static_cast<void*>(&v));
    }
    // The value belongs to the widget tree, so it is copied before w frees the tree on return. A
    // failure gives an empty text.
    text = v != nullptr ? v : "";
    return result;
}

int GphotoSession::choices(const std::string& name, std::vector<std::string>& texts) {
    Widget w;
    const int result = gp_camera_get_single_config(camera_, name.c_str(), &w.root, context_);
    // A failed fetch counts as no choices, and a negative count, which libgphoto2 gives for a
    // widget without choices, also skips the loop.
    const int count = result >= GP_OK ? gp_widget_count_choices(w.root) : 0;
    for (int i = 0; i < count; ++i) {
        const char* choice = nullptr;
        gp_widget_get_choice(w.root, i, &choice);
        texts.emplace_back(choice);
    }
    return result;
}

int GphotoSession::set(const std::string& name, const std::string& text) {
    Widget w;
    // The widget is fetched first, changed locally and then sent back, so an unknown name or a
    // refused value ends the call before anything is set on the camera.
    int result = gp_camera_get_single_config(camera_, name.c_str(), &w.root, context_);
    if (result >= GP_OK) {
        result = gp_widget_set_value(w.root, text.c_str());
    }
    if (result >= GP_OK) {
        result = gp_camera_set_single_config(camera_, name.c_str(), w.root, context_);
    }
    return result;
}

int GphotoSession::capture(CameraFilePath& path) {
    path = {};
    return gp_camera_capture(camera_, GP_CAPTURE_IMAGE, &path, context_);
}

int GphotoSession::trigger() { return gp_camera_trigger_capture(camera_, context_); }

int GphotoSession::waitForEvent(int milliseconds, Added& event) {
    void* data = nullptr;
    event = {};
    const int result = gp_camera_wait_for_event(camera_, milliseconds, &event.type, &data, context_);
    // What data points to depends on the event type: a file path for added files and folders, a
    // text for unknown events. For other types, such as a timeout, the strings stay empty.
    if (result >= GP_OK && data != nullptr) {
        if (event.type == GP_EVENT_FILE_ADDED || event.type == GP_EVENT_FOLDER_ADDED) {
            const auto* path = static_cast<CameraFilePath*>(data);
            event.folder = path->folder;
            event.name = path->name;
        } else if (event.type == GP_EVENT_UNKNOWN) {
            event.text = static_cast<const char*>(data);
        }
    }
    free(data); // NOLINT(cppcoreguidelines-no-malloc): libgphoto2 hands over malloc'ed data
    return result;
}

int GphotoSession::fileBytes(CameraFile* file, Bytes& bytes) {
    const char* data = nullptr;
    unsigned long size = 0;
    const int result = gp_file_get_data_and_size(file, &data, &size);
    // The data belongs to the CameraFile, which the callers release right afterwards, so it is
    // copied out. On failure bytes keeps its old content.
    if (result >= GP_OK && data != nullptr) {
        bytes.assign(reinterpret_cast<const std::uint8_t*>(data),
                     reinterpret_cast<const std::uint8_t*>(data) + size);
    }
    return result;
}

int GphotoSession::download(const std::string& folder, const std::string& name, Bytes& bytes) {
    CameraFile* file = nullptr;
    gp_file_new(&file);
    int result = gp_camera_file_get(camera_, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL,
                                    file, context_);
    if (result >= GP_OK) {
        result = fileBytes(file, bytes);
    }
    gp_file_unref(file);
    return result;
}

int GphotoSession::remove(const std::string& folder, const std::string& name) {
    return gp_camera_file_delete(camera_, folder.c_str(), name.c_str(), context_);
}

int GphotoSession::preview(Bytes& bytes) {
    CameraFile* file = nullptr;
    gp_file_new(&file);
    int result = gp_camera_capture_preview(camera_, file, context_);
    // Cleared before the result is checked, so a failed preview cannot leave an earlier frame in
    // bytes; download() does not do this.
    bytes.clear();
    if (result >= GP_OK) {
        result = fileBytes(file, bytes);
    }
    gp_file_unref(file);
    return result;
}

} // namespace fakeptpip
