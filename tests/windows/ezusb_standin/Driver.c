/* Driver.c: a stand-in for the EZ-USB generic driver, for Wine: it serves the device
 * \\.\EZUSB-0 and carries each bulk-transfer request (0x22204E, the pipe number in the input
 * buffer, the data in the output buffer) to a unit served over TCP, whose address it reads from
 * its service key's Parameters\Unit value. So the library's real transport, DeviceIoControl on
 * worker threads, runs against the virtual unit. */
#include <ntddk.h>

#include "UnitLink.h"

#define EZUSB_BULK_TRANSFER 0x22204E

static UNICODE_STRING g_deviceName, g_linkName;
static char g_unit[64];
static ULONG g_openHandles;
static FAST_MUTEX g_lock;

/* Parameters\Unit of the service key, as 8-bit text. */
static NTSTATUS readUnitAddress(PUNICODE_STRING registryPath) {
    WCHAR unit[64];
    UNICODE_STRING value = {0, sizeof unit, unit};
    RTL_QUERY_REGISTRY_TABLE query[2];
    WCHAR path[256];
    UNICODE_STRING parameters = {0, sizeof path, path};
    ULONG i;
    RtlCopyUnicodeString(&parameters, registryPath);
    RtlAppendUnicodeToString(&parameters, L"\\Parameters");
    RtlZeroMemory(query, sizeof query);
    query[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED;
    query[0].Name = L"Unit";
    query[0].EntryContext = &value;
    if (!NT_SUCCESS(
            RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, parameters.Buffer, query, NULL, NULL)))
        return STATUS_UNSUCCESSFUL;
    for (i = 0; i < value.Length / sizeof(WCHAR) && i + 1 < sizeof g_unit; ++i)
        g_unit[i] = (char)unit[i];
    g_unit[i] = '\0';
    return STATUS_SUCCESS;
}

static NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* The first handle connects to the unit, the last one closed disconnects: the library's two
 * handles share one link, as they share one device. */
static NTSTATUS NTAPI createOrClose(PDEVICE_OBJECT device, PIRP irp) {
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    NTSTATUS status = STATUS_SUCCESS;
    (void)device;
    ExAcquireFastMutex(&g_lock);
    if (major == IRP_MJ_CREATE) {
        if (g_openHandles == 0 && !unitLinkConnect(g_unit))
            status = STATUS_DEVICE_NOT_CONNECTED;
        else
            ++g_openHandles;
    } else if (major == IRP_MJ_CLOSE && g_openHandles > 0 && --g_openHandles == 0) {
        unitLinkClose();
    }
    ExReleaseFastMutex(&g_lock);
    return complete(irp, status, 0);
}

static NTSTATUS NTAPI deviceControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    unsigned char *data = NULL;
    ULONG pipe, moved;
    (void)device;
    if (stack->Parameters.DeviceIoControl.IoControlCode != EZUSB_BULK_TRANSFER ||
        inLength < sizeof(ULONG) || irp->AssociatedIrp.SystemBuffer == NULL)
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    pipe = *(ULONG *)irp->AssociatedIrp.SystemBuffer;
    if (outLength > 0)
        data = irp->MdlAddress != NULL
                   ? MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority)
                   : irp->UserBuffer;
    if (outLength > 0 && data == NULL) return complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    /* Pipe 0 takes commands, pipe 2 delivers replies, as the unit's endpoints are counted. */
    ExAcquireFastMutex(&g_lock);
    moved = unitLinkTransfer(pipe == 0, pipe, data, outLength);
    ExReleaseFastMutex(&g_lock);
    return complete(irp, moved > 0 ? STATUS_SUCCESS : STATUS_DEVICE_DATA_ERROR, moved);
}

static VOID NTAPI unload(PDRIVER_OBJECT driver) {
    unitLinkClose();
    IoDeleteSymbolicLink(&g_linkName);
    if (driver->DeviceObject != NULL) IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    PDEVICE_OBJECT device;
    NTSTATUS status;
    ExInitializeFastMutex(&g_lock);
    if (!NT_SUCCESS(status = readUnitAddress(registryPath))) return status;
    RtlInitUnicodeString(&g_deviceName, L"\\Device\\EZUSB-0");
    RtlInitUnicodeString(&g_linkName, L"\\DosDevices\\EZUSB-0");
    status = IoCreateDevice(driver, 0, &g_deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    device->Flags |= DO_DIRECT_IO;
    status = IoCreateSymbolicLink(&g_linkName, &g_deviceName);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = createOrClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = createOrClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = deviceControl;
    driver->DriverUnload = unload;
    return STATUS_SUCCESS;
}
