// The version banner of the programs: four lines of build-time texts on
// standard output.
#pragma once

void get_version();
