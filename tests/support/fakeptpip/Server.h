#pragma once
// The camera behind Camera: its state, and the thread that serves its two channels. The
// thread does all socket work; the test's calls change the state under the lock, or hand the
// thread a task (a drop, an event) and wait until it ran.

#include "support/fakeptpip/FakePtpIpCamera.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace fakeptpip {

struct Request {
    std::uint16_t code = 0;
    std::uint32_t transaction = 0;
    std::vector<std::uint32_t> params;
    Bytes data; // what the host sent in a data phase
};

struct EventOut {
    std::uint16_t code = 0;
    std::vector<std::uint32_t> params;
};

struct Reply {
    std::uint16_t code = ptp::rc::OK;
    std::vector<std::uint32_t> params;
    std::optional<Bytes> data; // sent to the host before the response
    std::vector<EventOut> after; // sent on the event channel after the response
    bool drop = false;           // the connection drops instead of any answer
};

// Names for the log: "GetObject", "ObjectAdded", or the code in hex.
std::string operationName(std::uint16_t code);
std::string eventName(std::uint16_t code);
// The words with `between` between each two: a line of the log, a port path.
std::string joined(const std::vector<std::string>& words, char between = ' ');

class Server {
public:
    explicit Server(Setup setup);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // Runs the task on the camera's thread and returns when it has run.
    void onThread(std::function<void()> task);
    void sendEvent(EventOut event); // on the camera's thread only

    mutable std::mutex mutex;
    mutable std::condition_variable logged;
    // Guarded by mutex:
    bool busy = false;
    FullCard fullCard = FullCard::No;
    bool captureCompletes = true;
    bool previewStopped = false;
    std::optional<std::uint16_t> dropOn;
    std::map<std::uint32_t, StoredObject> objects;
    std::vector<StoredObject> captured;
    std::map<std::uint16_t, Setting> settings;
    Bytes lastPreview;
    std::uint32_t lastPreviewCounter = 0;
    bool liveView = false; // the view finder is on
    bool sessionOpen = false;
    std::vector<std::string> log;
    void note(std::string line); // with the lock held

    void dropConnection();   // on the camera's thread only
    void stopListening();    // on the camera's thread only
    void listen();           // on the camera's thread, or before it runs
    bool connected() const { return command_ >= 0; }

private:
    void run();
    void runTasks();
    void accept();
    void serveRequest();
    std::optional<Request> readRequest(const Bytes& payload);
    bool readDataPhase(Request& request);
    bool sendReply(const Request& request, const Reply& reply);

    // Answers one operation with the lock held (Operations.cpp).
    Reply answer(const Request& request);
    Reply answerSession(const Request& request);
    Reply answerStorage(const Request& request);
    Reply answerObject(const Request& request);
    Reply answerProperty(const Request& request);
    Reply capture(const Request& request);
    Reply liveViewImage();
    Bytes deviceInfo() const;
    std::vector<std::uint16_t> operations() const;
    std::uint32_t addFile(std::string name, std::uint16_t format, Bytes bytes, std::uint32_t counter);
    std::uint64_t freeBytes() const;

    const Setup setup_;
    std::uint16_t port_ = 0;
    int wake_ = -1;
    int listen_ = -1;
    int command_ = -1;
    int event_ = -1;
    std::uint32_t connection_ = 0;
    bool stop_ = false;
    std::deque<std::function<void()>> tasks_;
    std::uint64_t tasksDone_ = 0;
    std::uint64_t tasksAsked_ = 0;
    std::condition_variable taskRan_;
    std::uint32_t nextHandle_ = 1;
    std::uint32_t nextFileNumber_ = 1;
    std::uint32_t counter_ = 0;
    std::uint32_t folder_ = 0; // the folder new pictures go into
    std::thread thread_;
};

} // namespace fakeptpip
