#include "platform/media/OutputDeviceMonitor.h"

#include "platform/media/PulseOutputDeviceMonitor.h"

namespace corvanel {
namespace {
OutputDeviceMonitor*& installedMonitor() {
    static OutputDeviceMonitor* monitor = nullptr;
    return monitor;
}
}  // namespace

OutputDeviceMonitor& OutputDeviceMonitor::system() {
    if (OutputDeviceMonitor* installed = installedMonitor())
        return *installed;
    // Lives as long as the process: the sound server's thread may still report.
    static auto* monitor = new PulseOutputDeviceMonitor;
    return *monitor;
}

void OutputDeviceMonitor::setSystem(OutputDeviceMonitor* monitor) { installedMonitor() = monitor; }

}  // namespace corvanel
