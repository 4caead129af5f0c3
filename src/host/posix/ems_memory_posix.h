// Expanded memory in large pages where the kernel has them: a picture of megabytes is copied
// whole into it, and the kernel then makes that memory a large page at a time.
#pragma once

// Sets the machine's EMS memory hook (start-up calls it before the machine is built).
void use_large_pages_for_ems();
