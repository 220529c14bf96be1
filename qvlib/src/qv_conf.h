// Records of the plain configuration reader: one name/value item and a table
// of items. Log devices carry a table of extra items read from a plain
// key-value file.
#pragma once

struct Qv_confitem {
    char name[2048];
    char value[2048];
};
typedef Qv_confitem qv_confitem_t;

struct Qv_confdata {
    int num;   // items in use
    int size;  // capacity
    Qv_confitem* item;
};
typedef Qv_confdata qv_confdata_t;
