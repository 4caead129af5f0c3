// The floppy and hard-disk containers beyond NHD, FDI/HDI, D88 and raw sectors, each recognised
// by its content and giving its disks in logical sector order: NFD r0 and r1, Virtual98 FDD,
// DCP/DCU (floppy_containers.cpp); THD, Virtual98 HDD, SLH, a fixed Microsoft VHD and a headerless
// hard disk with a PC-98 partition table (hard_disk_containers.cpp).
#pragma once
#include <vector>

#include "diskimage/containers/disk.h"

// Appends a reading for each floppy container whose header the source has.
void floppy_container_readings(const ByteSource& source, std::vector<std::vector<Disk>>& readings);
// Appends a reading for each hard-disk container whose header the source has, then the
// geometries a headerless disk's PC-98 partition table may be in (where a boot sector stands at
// an entry's start in it).
void hard_disk_container_readings(const ByteSource& source,
                                  std::vector<std::vector<Disk>>& readings);

// A sector as a container's ID table lists it: placed by its C, H, R; its data at offset (from
// the disk's base) for length bytes, or fill repeated where the container stores none.
struct IdSector {
  uint8_t c = 0, h = 0, r = 0, n = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
  int fill = -1;
  bool good = true;  // the status the container noted says the sector read without error
};

// The disk the sectors make: its sector size the most common one, its sectors per track the
// highest record number, each sector where its C, H and R put it (the first good copy of one
// listed twice). Sectors of another size, or numbered past 32, or on a cylinder past
// `cylinder_count` (a D88 file's track table names 82), are left out; so is a sector whose data
// lies past what a 32-bit offset from base reaches.
Disk disk_of_id_sectors(const ByteSource& source, uint64_t base,
                        const std::vector<IdSector>& sectors, unsigned heads = 2,
                        unsigned cylinder_count = 96);
