// Fixed-layout reports of the MBR slots and the mounted partition's boot sector. Both
// read the buffers the mount keeps (pool buffers 0 and 1), never the drive.
#pragma once

void ShowMbrTable();
void ShowBootSectorFields();
