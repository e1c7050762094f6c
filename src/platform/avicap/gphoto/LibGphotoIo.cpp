/*
 * Drives still cameras through libgphoto2. Opening a camera gives it its model's abilities and its
 * port before it is initialised, and only a camera that came up is wrapped in an object that later
 * closes it. Calls that talk to the camera take the one shared context through get(), which
 * forgets the words of earlier failures; result() then joins the return code with whatever the
 * library said since, so it has to run before the next get(). Settings are read as a widget tree
 * and flattened into a list of paths, and a change fetches a new tree, alters one widget and sends
 * the tree back.
 */
#include "platform/avicap/gphoto/StillCameraIo.h"

#include <QDir>
#include <QFile>

#include <gphoto2/gphoto2.h>

#include <QElapsedTimer>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>

namespace avicap {
namespace {

// Success has to be exactly GP_OK. A positive return, such as the count from gp_camera_autodetect,
// would fall through to Other, so such values must not be passed here.
StillFault faultOf(int result) {
    switch (result) {
    case GP_OK:
        return StillFault::None;
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_IO_LOCK:
    case GP_ERROR_CAMERA_BUSY:
        return StillFault::Busy;
    case GP_ERROR_IO:
    case GP_ERROR_IO_INIT:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
    case GP_ERROR_IO_UPDATE:
    case GP_ERROR_IO_USB_FIND:
    case GP_ERROR_MODEL_NOT_FOUND:
    case GP_ERROR_UNKNOWN_PORT:
        return StillFault::Gone;
    case GP_ERROR_TIMEOUT:
        return StillFault::Timeout;
    case GP_ERROR_NO_SPACE:
    case GP_ERROR_NO_MEMORY: // "Camera memorycard ran full during capture."
        return StillFault::CardFull;
    case GP_ERROR_NOT_SUPPORTED:
        return StillFault::NotSupported;
    default:
        return StillFault::Other;
    }
}

// One context for the program: the library reports its own words of a failure through it,
// and the last of them is added to the result's text.
class Context {
public:
    Context() : context_(gp_context_new()) {
        // The library keeps this object's address for its callback, which is why the class can be
        // neither copied nor assigned.
        gp_context_set_error_func(
            context_,
            [](GPContext*, const char* text, void* self) {
                // Each message replaces the one before, so the last one said during a call is what
                // remains.
                static_cast<Context*>(self)->said_ = QString::fromUtf8(text).trimmed();
            },
            this);
    }
    ~Context() { gp_context_unref(context_); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    GPContext* get() {
        // Without this, words left from an earlier failure could be attached to the next one, or
        // make a plain error look like a full card.
        said_.clear();
        return context_;
    }
    StillResult result(int code) const {
        // A refused capture of a full card comes as a plain error with PTP's words.
        const bool full = code == GP_ERROR && said_.contains(QStringLiteral("Store Full"));
        StillResult r{full ? StillFault::CardFull : faultOf(code), {}};
        if (!r.ok()) {
            r.text = QString::fromUtf8(gp_result_as_string(code));
            // The library often says just what the code's own text says; it is added only when it
            // differs.
            if (!said_.isEmpty() && said_ != r.text) {
                r.text += QStringLiteral(" (%1)").arg(said_);
            }
        }
        return r;
    }

private:
    GPContext* context_;
    QString said_;
};

Context& context() {
    static Context c;
    return c;
}

// A libgphoto2 object freed when it goes.
template <typename T> class Owned {
public:
    // Takes over p, which may be null; release is then not called. The code that release returns
    // is ignored.
    Owned(T* p, int (*release)(T*)) : p_(p), release_(release) {}
    ~Owned() {
        if (p_) {
            release_(p_);
        }
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return p_; }

private:
    T* p_;
    int (*release_)(T*);
};

// libgphoto2 2.5.30 closes descriptor 0 whenever a PTP/IP session ends (its unused socket is
// 0): it is given /dev/null again at once, so that the next file opened (a movie) never takes
// the number and loses it at the next end.
void keepDescriptorZero() {
    // F_GETFD fails when the descriptor is closed, so nothing happens while 0 is still in use. The
    // new descriptor is left open on purpose, to hold the number.
    if (fcntl(0, F_GETFD) < 0) {
        open("/dev/null", O_RDONLY); // the lowest free number: 0
    }
}

CameraFile* newFile() {
    CameraFile* file = nullptr;
    gp_file_new(&file);
    return file;
}

void copyData(CameraFile* file, std::vector<std::uint8_t>& out) {
    // The bytes belong to the CameraFile and go when it is freed, so they are copied out here. A
    // null pointer gives an empty vector whatever size says.
    const char* data = nullptr;
    unsigned long size = 0;
    gp_file_get_data_and_size(file, &data, &size);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    out.assign(bytes, bytes + (data ? size : 0));
}

QString nameOf(CameraWidget* w) {
    const char* name = nullptr;
    gp_widget_get_name(w, &name);
    return QString::fromUtf8(name ? name : "");
}

// Only for widgets whose value is a string: gp_widget_get_value writes through an untyped pointer,
// in the type that the widget's kind calls for.
QString textValue(CameraWidget* w) {
    const char* value = nullptr;
    gp_widget_get_value(w, &value);
    return QString::fromUtf8(value ? value : "");
}

// Copies everything into the setting, so the result outlives the widget tree. The variable handed
// to gp_widget_get_value must match the type: float for a range, int for a toggle or date, a
// string pointer for the rest.
CameraSetting settingOf(CameraWidget* w, CameraWidgetType type, const QString& path,
                        const QString& section) {
    CameraSetting s;
    const char* label = nullptr;
    gp_widget_get_label(w, &label);
    int readOnly = 0;
    gp_widget_get_readonly(w, &readOnly);
    s.path = path;
    s.section = section;
    s.label = QString::fromUtf8(label ? label : "");
    s.readOnly = readOnly != 0;
    switch (type) {
    case GP_WIDGET_RANGE: {
        float value = 0, minimum = 0, maximum = 0, step = 0;
        gp_widget_get_value(w, &value);
        gp_widget_get_range(w, &minimum, &maximum, &step);
        s.kind = CameraSetting::Kind::Range;
        s.value = QString::number(value);
        s.minimum = minimum;
        s.maximum = maximum;
        s.step = step;
        break;
    }
    case GP_WIDGET_TOGGLE:
    case GP_WIDGET_DATE: {
        int value = 0;
        gp_widget_get_value(w, &value);
        s.kind = type == GP_WIDGET_TOGGLE ? CameraSetting::Kind::Toggle : CameraSetting::Kind::Date;
        s.value = QString::number(value);
        break;
    }
    case GP_WIDGET_RADIO:
    case GP_WIDGET_MENU: {
        s.kind = CameraSetting::Kind::Choice;
        s.value = textValue(w);
        for (int i = 0; i < gp_widget_count_choices(w); ++i) {
            const char* choice = nullptr;
            // A choice that cannot be read is left out, so positions in choices need not match the
            // library's indexes.
            if (gp_widget_get_choice(w, i, &choice) == GP_OK && choice) {
                s.choices << QString::fromUtf8(choice);
            }
        }
        break;
    }
    default:
        s.kind = CameraSetting::Kind::Text;
        s.value = textValue(w);
        break;
    }
    return s;
}

void collect(CameraWidget* w, const QString& path, const QString& section,
             std::vector<CameraSetting>& out) {
    // Walks the tree depth first and lists only the leaves. A section's label goes to everything
    // below it, an inner section's replacing the outer one, while a window passes on what it was
    // given. A widget "iso" in section "img" of root "main" gets the path /main/img/iso, which
    // widgetAt takes apart again.
    CameraWidgetType type{};
    gp_widget_get_type(w, &type);
    if (type == GP_WIDGET_WINDOW || type == GP_WIDGET_SECTION) {
        const char* label = nullptr;
        gp_widget_get_label(w, &label);
        const QString own = type == GP_WIDGET_SECTION ? QString::fromUtf8(label ? label : "")
                                                      : section;
        for (int i = 0; i < gp_widget_count_children(w); ++i) {
            CameraWidget* child = nullptr;
            if (gp_widget_get_child(w, i, &child) == GP_OK) {
                collect(child, path + QLatin1Char('/') + nameOf(child), own, out);
            }
        }
        return;
    }
    if (type != GP_WIDGET_BUTTON) { // a button acts when it is read back, never listed
        out.push_back(settingOf(w, type, path, section));
    }
}

// The widget at the path, which begins with the root's own name, or null.
CameraWidget* widgetAt(CameraWidget* root, const QString& path) {
    QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // takeFirst also removes the root's name, so the loop below starts with the root's children.
    if (names.isEmpty() || names.takeFirst() != nameOf(root)) {
        return nullptr;
    }
    CameraWidget* w = root;
    for (const QString& name : names) {
        CameraWidget* child = nullptr;
        if (gp_widget_get_child_by_name(w, name.toUtf8().constData(), &child) != GP_OK) {
            return nullptr;
        }
        w = child;
    }
    // A path that names the root alone leads to no setting and is refused like an unknown one.
    return w == root ? nullptr : w;
}

// Changes the widget in memory only; the camera learns of it through gp_camera_set_config. Text
// that does not parse as the number the widget needs gives GP_ERROR_BAD_PARAMETERS and leaves the
// widget as it was.
int setValue(CameraWidget* w, const QString& value) {
    CameraWidgetType type{};
    gp_widget_get_type(w, &type);
    switch (type) {
    case GP_WIDGET_RANGE: {
        bool ok = false;
        const float number = value.toFloat(&ok);
        return ok ? gp_widget_set_value(w, &number) : GP_ERROR_BAD_PARAMETERS;
    }
    case GP_WIDGET_TOGGLE:
    case GP_WIDGET_DATE: {
        bool ok = false;
        const int number = value.toInt(&ok);
        return ok ? gp_widget_set_value(w, &number) : GP_ERROR_BAD_PARAMETERS;
    }
    default:
        // Menu, radio and text widgets take the string itself, not a pointer to a variable as the
        // numeric kinds do. The temporary UTF-8 bytes live until the call returns.
        return gp_widget_set_value(w, value.toUtf8().constData());
    }
}

class GphotoCamera : public StillCamera {
public:
    // Takes over the caller's reference to a camera that is already initialised; the destructor
    // gives it back.
    explicit GphotoCamera(Camera* camera) : camera_(camera) {}
    ~GphotoCamera() override {
        // The session is ended while the camera still exists, then the reference is dropped.
        // Descriptor 0 is looked at last, since ending the session is what may close it.
        gp_camera_exit(camera_, context().get());
        gp_camera_unref(camera_);
        keepDescriptorZero();
    }
    GphotoCamera(const GphotoCamera&) = delete;
    GphotoCamera& operator=(const GphotoCamera&) = delete;

    StillResult preview(std::vector<std::uint8_t>& jpeg) override {
        Owned<CameraFile> file(newFile(), gp_file_free);
        const int r = gp_camera_capture_preview(camera_, file.get(), context().get());
        // On failure jpeg keeps what it held, so the caller must go by the result and not by the
        // vector.
        if (r == GP_OK) {
            copyData(file.get(), jpeg);
        }
        return context().result(r);
    }

    // Triggered, then the camera's events are read until it says the capture is complete:
    // gp_camera_capture would wait without end for a camera that never says so.
    StillResult capture(std::vector<CameraFileRef>& files) override {
        // Emptied first, so that files from an earlier capture are never reported again. If
        // reading the events fails later, files already announced stay in the list beside the
        // error.
        files.clear();
        const int r = gp_camera_trigger_capture(camera_, context().get());
        if (r != GP_OK) {
            return context().result(r);
        }
        return collectAddedFiles(files);
    }

    StillResult fetch(const CameraFileRef& ref, std::vector<std::uint8_t>& bytes) override {
        Owned<CameraFile> file(newFile(), gp_file_free);
        // GP_FILE_TYPE_NORMAL asks for the stored picture itself rather than its thumbnail.
        const int r = gp_camera_file_get(camera_, ref.folder.toUtf8().constData(),
                                         ref.name.toUtf8().constData(), GP_FILE_TYPE_NORMAL,
                                         file.get(), context().get());
        if (r == GP_OK) {
            copyData(file.get(), bytes);
        }
        return context().result(r);
    }

    StillResult remove(const CameraFileRef& ref) override {
        return context().result(gp_camera_file_delete(camera_, ref.folder.toUtf8().constData(),
                                                      ref.name.toUtf8().constData(),
                                                      context().get()));
    }

    StillResult settings(std::vector<CameraSetting>& out) override {
        out.clear();
        CameraWidget* root = nullptr;
        const int r = gp_camera_get_config(camera_, &root, context().get());
        if (r != GP_OK) {
            return context().result(r);
        }
        Owned<CameraWidget> owned(root, gp_widget_free);
        // collect appends only the names of children, so the root's own name is put in front here;
        // widgetAt expects it there.
        collect(root, QLatin1Char('/') + nameOf(root), {}, out);
        return {};
    }

    StillResult set(const QString& path, const QString& value) override {
        // The tree is fetched anew for each change, so the widget altered belongs to the camera's
        // present configuration and not to an older list of settings.
        CameraWidget* root = nullptr;
        int r = gp_camera_get_config(camera_, &root, context().get());
        if (r != GP_OK) {
            return context().result(r);
        }
        Owned<CameraWidget> owned(root, gp_widget_free);
        CameraWidget* w = widgetAt(root, path);
        // An unknown path and an unusable value give the same code, and nothing is sent to the
        // camera in either case.
        r = w ? setValue(w, value) : GP_ERROR_BAD_PARAMETERS;
        if (r == GP_OK) {
            r = gp_camera_set_config(camera_, root, context().get());
        }
        return context().result(r);
    }

    // The storage list is thrown away; what counts is whether the camera answered the request.
    // Freeing it is harmless when the call failed and left it null.
    StillResult ping() override {
        CameraStorageInformation* storages = nullptr;
        int count = 0;
        const int r = gp_camera_get_storageinfo(camera_, &storages, &count, context().get());
        std::free(storages); // NOLINT(cppcoreguidelines-no-malloc): the library's malloc
        return context().result(r);
    }

private:
    // The files come as events, a RAW file and then its JPEG for RAW + JPEG. A camera that
    // sends no CaptureComplete is taken at its word once it stays quiet after its files.
    StillResult collectAddedFiles(std::vector<CameraFileRef>& files) {
        constexpr qint64 CaptureTimeoutMs = 30000; // a long exposure and its writing
        constexpr qint64 QuietAfterFilesMs = 1500;
        // Two clocks run: since limits the whole wait, and quiet measures the time from the last
        // event that was not a timeout.
        QElapsedTimer since;
        since.start();
        QElapsedTimer quiet;
        quiet.start();
        while (since.elapsed() < CaptureTimeoutMs) {
            CameraEventType type{};
            void* data = nullptr;
            // Waits at most about 100 ms at a time, so that both limits are looked at again even
            // when the camera sends nothing.
            const int r = gp_camera_wait_for_event(camera_, 100, &type, &data, context().get());
            if (r != GP_OK) {
                return context().result(r);
            }
            if (type == GP_EVENT_FILE_ADDED && data) {
                const auto* added = static_cast<const CameraFilePath*>(data);
                files.push_back({QString::fromUtf8(added->folder), QString::fromUtf8(added->name)});
            }
            // The library hands over the data of each event, whatever its type, so it is freed on
            // every round, after the folder and name have been copied. It may be null, which free
            // accepts.
            std::free(data); // NOLINT(cppcoreguidelines-no-malloc): the library's malloc
            // A completion that arrives before any file does not end the wait, because the file
            // may still be on its way.
            if (type == GP_EVENT_CAPTURE_COMPLETE && !files.empty()) {
                return {};
            }
            // With a file at 2 s, another event at 3 s and then silence, the wait ends at about
            // 4.5 s. Before the first file silence ends nothing, so a long exposure is not cut
            // short.
            if (type != GP_EVENT_TIMEOUT) {
                quiet.restart();
            } else if (!files.empty() && quiet.elapsed() >= QuietAfterFilesMs) {
                return {};
            }
        }
        // When the time runs out, files that did arrive still count as a success.
        return files.empty() ? StillResult{StillFault::Timeout,
                                           QStringLiteral("no picture in 30 seconds")}
                             : StillResult{};
    }

    Camera* camera_;
};

// libgphoto2's autodetect loads every camera library it has, megabytes that stay mapped, so
// it is asked only when the bus holds a still-image (PTP) interface.
bool stillImageInterfacePlugged() {
    const QDir bus(QStringLiteral("/sys/bus/usb/devices"));
    for (const QString& entry :
         bus.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        QFile kind(bus.filePath(entry + QStringLiteral("/bInterfaceClass")));
        // The kernel writes the class as two hex digits and a newline, hence the trim. Entries
        // without this file, such as whole devices, fail to open and are passed over.
        if (kind.open(QIODevice::ReadOnly) && kind.readAll().trimmed() == "06") {
            return true;
        }
    }
    return false;
}

class LibGphotoIo : public StillCameraIo {
public:
    std::vector<StillCameraPort> autodetect() override {
        std::vector<StillCameraPort> found;
        if (!stillImageInterfacePlugged()) {
            return found;
        }
        CameraList* list = nullptr;
        gp_list_new(&list);
        Owned<CameraList> owned(list, gp_list_free);
        const int n = gp_camera_autodetect(list, context().get());
        // A failed search returns a negative number, so the loop does not run and the caller gets
        // an empty list, the same as with no camera.
        for (int i = 0; i < n; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            gp_list_get_name(list, i, &model);
            gp_list_get_value(list, i, &port);
            if (model && port) {
                // The strings belong to the list, which is freed on return, so they are copied
                // here.
                found.push_back({QString::fromUtf8(model), QString::fromUtf8(port)});
            }
        }
        return found;
    }

    std::unique_ptr<StillCamera> open(const StillCameraPort& port, StillResult& why) override {
        if (port.isNetwork()) {
            // This holds for the whole process and stays in force after the camera is closed.
            std::signal(SIGPIPE, SIG_IGN); // a write to a camera gone away is a failed call
        }
        Camera* camera = nullptr;
        gp_camera_new(&camera);
        // Abilities and port have to be set before gp_camera_init, which uses them to choose the
        // driver and the connection.
        int r = describe(camera, port);
        if (r == GP_OK) {
            r = gp_camera_init(camera, context().get());
        }
        if (r != GP_OK) {
            // The reason is taken before anything else asks for the context, which would wipe the
            // library's words. On success why is left untouched.
            why = context().result(r);
            gp_camera_unref(camera);
            // A network session that failed while starting may have closed descriptor 0 too, and
            // no GphotoCamera exists to see to it.
            keepDescriptorZero();
            return nullptr;
        }
        return std::make_unique<GphotoCamera>(camera);
    }

private:
    // The model's abilities and the port's description; the lists are let go at once, since
    // the abilities of every model the library knows take megabytes.
    static int describe(Camera* camera, const StillCameraPort& port) {
        CameraAbilitiesList* models = nullptr;
        gp_abilities_list_new(&models);
        Owned<CameraAbilitiesList> ownedModels(models, gp_abilities_list_free);
        int r = gp_abilities_list_load(models, context().get());
        // A failed load is carried on as the model number, so one test covers both failures. Index
        // 0 is a valid model and equals GP_OK, hence the test for less than GP_OK.
        const int model =
            r < GP_OK ? r : gp_abilities_list_lookup_model(models, port.model.toUtf8().constData());
        if (model < GP_OK) {
            return model;
        }
        CameraAbilities abilities{};
        gp_abilities_list_get_abilities(models, model, &abilities);
        // The abilities are a plain struct copied out of the list, so the camera does not depend
        // on the list afterwards.
        if ((r = gp_camera_set_abilities(camera, abilities)) != GP_OK) {
            return r;
        }
        GPPortInfoList* ports = nullptr;
        gp_port_info_list_new(&ports);
        Owned<GPPortInfoList> ownedPorts(ports, gp_port_info_list_free);
        r = gp_port_info_list_load(ports);
        const int at =
            r < GP_OK ? r : gp_port_info_list_lookup_path(ports, port.port.toUtf8().constData());
        if (at < GP_OK) {
            return at;
        }
        GPPortInfo info{};
        gp_port_info_list_get_info(ports, at, &info);
        // info refers to an entry of the port list, so the camera must be given it while
        // ownedPorts is alive; the call finishes before the list is freed.
        return gp_camera_set_port_info(camera, info);
    }
};

} // namespace

// Made at the first call and shared by all callers; the object has no data of its own, and what
// its calls share is the context.
std::shared_ptr<StillCameraIo> libgphotoIo() {
    static const std::shared_ptr<StillCameraIo> io = std::make_shared<LibGphotoIo>();
    return io;
}

} // namespace avicap
