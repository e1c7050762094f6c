#pragma once
// Scripted capture drivers for the registry: each does what its script says and writes down
// what it was asked.

#include "platform/avicap/window/DriverRegistry.h"

#include <map>
#include <memory>
#include <vector>

namespace testsupport {

struct DriverScript {
    bool connects = true;
    bool setupReadable = true;
    bool setupAccepted = true;
    bool sourceDialog = true;
    bool formatDialog = true;
    bool displayDialog = false;
};

// What the drivers of one registry were asked, shared by all of them.
struct DriverLog {
    std::vector<int> connectAttempts; // driver indexes, in order
    std::vector<win::CAPTUREPARMS> setupsWritten;
    int framesGrabbed = 0;
};

class ScriptedDriver : public avicap::VideoDriver {
public:
    ScriptedDriver(int index, DriverScript script, std::shared_ptr<DriverLog> log);

    bool connect(QString& error) override;
    avicap::VideoFormat format() const override { return format_; }
    bool grabFrame(std::vector<std::uint8_t>& out, QString& error) override;
    bool hasFormatDialog() const override { return script_.formatDialog; }
    bool hasSourceDialog() const override { return script_.sourceDialog; }
    bool hasDisplayDialog() const override { return script_.displayDialog; }
    bool getSetup(win::CAPTUREPARMS& out) const override;
    bool setSetup(const win::CAPTUREPARMS& setup) override;

private:
    int index_;
    DriverScript script_;
    std::shared_ptr<DriverLog> log_;
    avicap::VideoFormat format_;
};

// Fills the registry: a scripted driver "Scripted N" at each given index, nothing elsewhere.
// The machine's own drivers come back when the returned object goes.
class ScriptedRegistry {
public:
    explicit ScriptedRegistry(const std::map<int, DriverScript>& drivers);
    ~ScriptedRegistry();
    ScriptedRegistry(const ScriptedRegistry&) = delete;
    ScriptedRegistry& operator=(const ScriptedRegistry&) = delete;

    DriverLog& log() { return *log_; }

private:
    std::shared_ptr<DriverLog> log_ = std::make_shared<DriverLog>();
};

} // namespace testsupport
