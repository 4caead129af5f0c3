// The batch's pattern matched nothing, and why: how far its path leads.
#pragma once

struct SearchMiss;

void diagnose_no_match(const char* pattern, const SearchMiss& miss);
