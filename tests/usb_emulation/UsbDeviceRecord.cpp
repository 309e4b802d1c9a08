// UsbDeviceRecord.cpp: the emulated unit's descriptors and sysfs entry.
#include "UsbDeviceRecord.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace rlx::test {

namespace {
// Describes an emulated device in umockdev's text format. descriptors() builds the binary USB
// descriptors, using this helper for the little-endian 16-bit fields, and usbDeviceRecord() adds
// them in hex to the sysfs attributes and udev properties. The path and node functions supply the
// names in that record, so a device is found under the same names everywhere.
void putLe16(std::vector<std::uint8_t> &bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

/// Device, configuration, interface and endpoint descriptors, as sysfs shows them.
std::vector<std::uint8_t> descriptors(const UsbDeviceLook &o) {
    // The device descriptor is 18 bytes long: these 8, the 4 of the two IDs and the 6 that follow.
    std::vector<std::uint8_t> d = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64};
    putLe16(d, o.vendor);
    putLe16(d, o.product);
    d.insert(d.end(), {0x01, 0x00, 0, 0, 0, 1});
    const auto count = static_cast<std::uint8_t>(o.endpoints.size());
    d.insert(d.end(), {9, 2});
    // The total covers configuration, interface and endpoint descriptors: two endpoints give 9 + 9
    // + 14 = 32, stored as 0x20 0x00.
    putLe16(d, static_cast<std::uint16_t>(9 + 9 + 7 * count));
    d.insert(d.end(), {1, 1, 0, 0x80, 50});
    d.insert(d.end(), {9, 4, 0, 0, count, 0xFF, 0xFF, 0xFF, 0});
    for (const UsbEndpoint &ep : o.endpoints) {
        d.insert(d.end(), {7, 5, ep.address, ep.attributes});
        putLe16(d, 512);
        d.push_back(ep.attributes == kInterrupt ? 1 : 0);
    }
    return d;
}
}  // namespace

std::string usbSysPath(const UsbDeviceLook &look) {
    // Port numbers follow the device numbers: any unique name will do.
    char path[96];
    std::snprintf(path, sizeof path, "/devices/pci0000:00/0000:00:14.0/usb%u/%u-%u", look.bus,
                  look.bus, look.address);
    return path;
}

std::string usbDevNode(const UsbDeviceLook &look) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", look.bus, look.address);
    return node;
}

std::string usbDeviceRecord(const UsbDeviceLook &o) {
    std::string hex;
    for (std::uint8_t b : descriptors(o)) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    char attributes[256];
    // The minor number in dev counts 128 devices per bus, both numbers starting at 1: bus 1 device
    // 5 gives 189:4, bus 2 device 1 gives 189:128.
    std::snprintf(attributes, sizeof attributes,
                  "E: BUSNUM=%03u\nE: DEVNUM=%03u\nA: idVendor=%04x\nA: idProduct=%04x\n"
                  "A: busnum=%u\nA: devnum=%u\nA: dev=189:%u\n",
                  o.bus, o.address, o.vendor, o.product, o.bus, o.address,
                  (o.bus - 1u) * 128u + o.address - 1u);
    const std::string node = usbDevNode(o);
    // The N: line takes the node relative to /dev, so the first five characters go:
    // "bus/usb/001/005".
    return "P: " + usbSysPath(o) + "\nN: " + node.substr(5) + "\n" + "E: DEVNAME=" + node +
           "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n" + attributes +
           "A: speed=480\nA: bConfigurationValue=1\n"
           "A: bNumInterfaces= 1\nH: descriptors=" +
           hex + "\n";
}

}  // namespace rlx::test
