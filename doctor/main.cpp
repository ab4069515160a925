// trackref-doctor: shows what trackref sees in the VR runtime and why a hand has no tracker.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "doctor.h"
#include "doctor_options.h"
#include "interrupt.h"
#include "trackref_version.h"

// Sets exit code 2 for bad usage and 1 for an exception; the other results of a check come
// unchanged from runDoctor.
int main(int argc, char** argv) {
    // Comes before anything is written, the usage text included.
    doctor::ignoreBrokenPipes();
    using doctor::DoctorOptions;
    DoctorOptions options;
    try {
        options = doctor::parseDoctorOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const doctor::UsageError& error) {
        std::cerr << "trackref-doctor: " << error.what() << "\n\n" << doctor::doctorUsage();
        return 2;
    }
    // Help and version return before runDoctor, so they work without a VR runtime.
    if (options.action == DoctorOptions::Action::help) {
        std::cout << doctor::doctorUsage();
        return 0;
    }
    if (options.action == DoctorOptions::Action::version) {
        std::cout << "trackref-doctor " << kTrackrefVersion << "\n";
        return 0;
    }
    try {
        return doctor::runDoctor(options, std::cout, std::cerr);
    } catch (const std::exception& error) {
        // The message goes to the error stream, which keeps it out of JSON on standard output.
        std::cerr << "trackref-doctor: " << error.what() << std::endl;
        return 1;
    }
}
