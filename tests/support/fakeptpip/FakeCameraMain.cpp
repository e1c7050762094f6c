// The fake PTP/IP camera as a program of its own, for scripts that start Kadrino or gphoto2
// against it: fakeptpip_camera [--port N] [--no-live-view]. It prints "listening on N" and
// serves until its standard input closes, then prints its log.

#include "support/fakeptpip/FakePtpIpCamera.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // the scene's caption needs the font system
    fakeptpip::Setup setup;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            setup.port = static_cast<std::uint16_t>(std::stoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-live-view") == 0) {
            setup.liveView = false;
        } else {
            std::cerr << "usage: fakeptpip_camera [--port N] [--no-live-view]\n";
            return 2;
        }
    }
    fakeptpip::Camera camera(setup);
    std::cout << "listening on " << camera.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    for (const std::string& entry : camera.log()) {
        std::cout << entry << "\n";
    }
    return 0;
}
