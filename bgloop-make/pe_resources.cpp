// The resource section writer. Every header field is checked against the file's
// length before it is used, with 64-bit sums, so that no input reads or writes out of
// bounds; the output is written only once the whole plan is known to fit.
#include "bgloop-make/pe_resources.h"

#include "runtime/little_endian.h"
#include "runtime/runtime.h"

namespace {

const uint32_t section_header_bytes = 40;
// The Windows loader takes at most 96 sections (PE format, "COFF File Header").
const uint32_t max_sections = 96;
const uint32_t max_type_length = 255;
// A PE32 image is mapped whole into its process, which a 32-bit Windows gives 2 GiB
// of address space shared with the system's DLLs; x86-64 code reaches its own image
// through signed 32-bit displacements. Neither loads an image of 2 GiB, and every
// offset below stays a positive 32-bit number.
const uint64_t size_limit = 0x80000000u;
const uint32_t subdirectory = 0x80000000u;         // high bit of an entry: a name or a subdirectory
const uint32_t rsrc_characteristics = 0x40000040u; // initialized data, readable
// The tree's records (PE format, ".rsrc Section"): a directory table, its entries, a
// resource data entry.
const uint32_t table_bytes = 16;
const uint32_t entry_bytes = 8;
const uint32_t data_entry_bytes = 16;
const uint32_t type_directory = table_bytes + entry_bytes; // behind the root and its one entry
const uint32_t resource_directory = 2;
const uint32_t certificate_directory = 4;
// Offsets of the optional header's fields, alike in PE32 and PE32+ up to the data
// directories (PE format, "Optional Header").
const uint32_t initialized_data_field = 8;
const uint32_t section_alignment_field = 32;
const uint32_t file_alignment_field = 36;
const uint32_t size_of_image_field = 56;
const uint32_t size_of_headers_field = 60;
const uint32_t checksum_field = 64;

// Where the fields that the writer needs lie, once the headers are checked.
struct Headers {
    uint32_t file_header; // the COFF file header, behind the PE signature
    uint32_t optional;    // the optional header
    uint32_t directories; // its data directories
    uint32_t table;       // the section table
    uint32_t count;       // sections in it
    uint32_t file_alignment;
    uint32_t section_alignment;
    uint32_t raw_end;   // end of the last section's raw data
    uint32_t image_end; // section-aligned end of the last section: SizeOfImage
};

// The resource tree's layout, as offsets into the section: directory tables and
// entries (root, type, one language directory per resource), the type name, the data
// entries, then the data.
struct Tree {
    uint32_t type_length;
    uint32_t languages; // the first language directory
    uint32_t name;      // the type name: a length, then UTF-16LE
    uint32_t entries;   // the resource data entries
    uint32_t size;      // up to the end of the last resource's data
};

struct Plan {
    Headers headers;
    Tree tree;
    uint32_t rva;         // the new section's
    uint32_t image_end;   // the new SizeOfImage
    uint32_t raw_pointer; // its raw data's file offset
    uint32_t raw_size;    // its raw data, a whole number of file alignments
    uint32_t out_size;
};

uint64_t align_up(uint64_t n, uint32_t alignment) {
    return (n + alignment - 1) & ~uint64_t(alignment - 1);
}

bool is_power_of_two(uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Resource data follows its predecessor at the next multiple of 8.
uint64_t data_offset(uint64_t end) {
    return align_up(end, 8);
}

// Checks the section table (in order in memory, raw data within the file) and finds
// where the last section ends in memory and in the file.
PeStatus read_sections(const uint8_t* image, uint32_t image_size, uint32_t size_of_headers,
                       Headers* h) {
    uint64_t image_end = align_up(size_of_headers, h->section_alignment);
    uint64_t raw_end = size_of_headers;
    for (uint32_t i = 0; i < h->count; ++i) {
        const uint8_t* s = image + h->table + i * section_header_bytes;
        if (s[0] == '.' && s[1] == 'r' && s[2] == 's' && s[3] == 'r' && s[4] == 'c' && s[5] == 0)
            return pe_has_resources;
        const uint32_t virtual_size = load_le32(s + 8), rva = load_le32(s + 12);
        const uint32_t raw_size = load_le32(s + 16), raw_pointer = load_le32(s + 20);
        if (rva < image_end || rva & (h->section_alignment - 1)) return pe_bad_layout;
        // A section without a virtual size takes as much memory as its raw data.
        image_end = align_up(uint64_t(rva) + (virtual_size ? virtual_size : raw_size),
                             h->section_alignment);
        if (raw_size == 0) continue;
        if (raw_pointer < size_of_headers) return pe_bad_layout;
        if (uint64_t(raw_pointer) + raw_size > image_size) return pe_truncated;
        if (raw_pointer + raw_size > raw_end) raw_end = raw_pointer + raw_size;
    }
    if (image_end != load_le32(image + h->optional + size_of_image_field)) return pe_bad_layout;
    h->image_end = uint32_t(image_end);
    h->raw_end = uint32_t(raw_end);
    return pe_ok;
}

// Checks the image as far as the writer relies on it, and finds its fields.
PeStatus read_headers(const uint8_t* image, uint32_t image_size, Headers* h) {
    if (image_size < 2 || image[0] != 'M' || image[1] != 'Z') return pe_not_pe;
    if (image_size < 64) return pe_truncated;
    const uint64_t pe = load_le32(image + 0x3C);
    if (pe + 24 + 2 > image_size) return pe_truncated; // signature, file header, magic
    const uint8_t* signature = image + pe;
    if (signature[0] != 'P' || signature[1] != 'E' || signature[2] || signature[3])
        return pe_not_pe;
    const uint8_t* file_header = signature + 4;
    const uint32_t machine = load_le16(file_header), magic = load_le16(file_header + 20);
    uint32_t directories;
    if (machine == 0x14C && magic == 0x10B)
        directories = 96;
    else if (machine == 0x8664 && magic == 0x20B)
        directories = 112;
    else
        return pe_not_pe;
    h->file_header = uint32_t(pe + 4);
    h->optional = uint32_t(pe + 24);
    h->directories = h->optional + directories;
    h->count = load_le16(file_header + 2);
    const uint32_t optional_size = load_le16(file_header + 16);
    const uint64_t table = pe + 24 + optional_size;
    const uint64_t table_end = table + uint64_t(h->count) * section_header_bytes;
    if (table_end > image_size) return pe_truncated;
    h->table = uint32_t(table);
    if (optional_size < directories || h->count == 0) return pe_bad_layout;
    const uint8_t* optional = image + h->optional;
    const uint32_t directory_count = load_le32(optional + directories - 4);
    if (directory_count > (optional_size - directories) / 8) return pe_bad_layout;

    h->section_alignment = load_le32(optional + section_alignment_field);
    h->file_alignment = load_le32(optional + file_alignment_field);
    const uint32_t size_of_headers = load_le32(optional + size_of_headers_field);
    if (!is_power_of_two(h->file_alignment) || h->file_alignment < 512 ||
        h->file_alignment > 0x10000 || !is_power_of_two(h->section_alignment) ||
        h->section_alignment < h->file_alignment)
        return pe_bad_layout;
    if (size_of_headers < table_end) return pe_bad_layout;
    if (size_of_headers > image_size) return pe_truncated;

    const uint8_t* directory = image + h->directories;
    if (directory_count > resource_directory && (load_le32(directory + 8 * resource_directory) ||
                                                 load_le32(directory + 8 * resource_directory + 4)))
        return pe_has_resources;
    const PeStatus sections = read_sections(image, image_size, size_of_headers, h);
    if (sections != pe_ok) return sections;
    if (load_le32(file_header + 8) || load_le32(file_header + 12) || h->raw_end != image_size ||
        (directory_count > certificate_directory &&
         load_le32(directory + 8 * certificate_directory + 4)))
        return pe_has_overlay;
    // The resource directory's slot, and 40 unused bytes behind the section table.
    if (directory_count <= resource_directory || h->count >= max_sections ||
        table_end + section_header_bytes > size_of_headers)
        return pe_no_header_room;
    for (uint32_t i = 0; i < section_header_bytes; ++i)
        if (image[table_end + i]) return pe_no_header_room;
    return pe_ok;
}

// Checks the type name and the resources and lays out their tree.
PeStatus lay_out_tree(const char* type, const PeResource* resources, uint32_t count, Tree* t) {
    uint32_t length = 0;
    while (length <= max_type_length && type[length]) {
        if (type[length] <= ' ' || type[length] > '~') return pe_bad_resources;
        ++length;
    }
    // FindResource takes a name "#123" for the number 123.
    if (length == 0 || length > max_type_length || type[0] == '#' || count == 0)
        return pe_bad_resources;
    for (uint32_t i = 0; i < count; ++i)
        if (resources[i].id <= (i ? resources[i - 1].id : 0)) return pe_bad_resources;
    t->type_length = length;
    // The type directory has an entry per resource, each language directory one.
    t->languages = type_directory + table_bytes + entry_bytes * count;
    t->name = t->languages + (table_bytes + entry_bytes) * count;
    // The data entries hold 32-bit fields.
    t->entries = uint32_t(align_up(t->name + 2 + 2 * length, 4));
    uint64_t end = t->entries + data_entry_bytes * count;
    for (uint32_t i = 0; i < count; ++i)
        end = data_offset(end) + resources[i].size;
    if (end >= size_limit) return pe_too_large;
    t->size = uint32_t(end);
    return pe_ok;
}

PeStatus make_plan(const uint8_t* image, uint32_t image_size, const char* type,
                   const PeResource* resources, uint32_t count, Plan* plan) {
    Headers& h = plan->headers;
    PeStatus status = read_headers(image, image_size, &h);
    if (status == pe_ok) status = lay_out_tree(type, resources, count, &plan->tree);
    if (status != pe_ok) return status;
    const uint64_t raw_pointer = align_up(h.raw_end, h.file_alignment);
    const uint64_t raw_size = align_up(plan->tree.size, h.file_alignment);
    const uint64_t image_end = h.image_end + align_up(plan->tree.size, h.section_alignment);
    const uint64_t initialized = load_le32(image + h.optional + initialized_data_field) + raw_size;
    if (raw_pointer + raw_size >= size_limit || image_end >= size_limit ||
        initialized > 0xFFFFFFFFu)
        return pe_too_large;
    plan->rva = h.image_end;
    plan->image_end = uint32_t(image_end);
    plan->raw_pointer = uint32_t(raw_pointer);
    plan->raw_size = uint32_t(raw_size);
    plan->out_size = uint32_t(raw_pointer + raw_size);
    return pe_ok;
}

// Writes the tree into the zeroed section at s, whose RVA is rva.
void write_tree(uint8_t* s, uint32_t rva, const char* type, const PeResource* resources,
                uint32_t count, const Tree& t) {
    // A table's counts of named and ID entries are its last two fields; the rest of it
    // (characteristics, time stamp, versions) stays 0.
    store_le16(s + 12, 1); // root: one named entry, the type
    store_le32(s + table_bytes, subdirectory | t.name);
    store_le32(s + table_bytes + 4, subdirectory | type_directory);
    store_le16(s + type_directory + 14, count); // one ID entry per resource
    uint64_t end = t.entries + data_entry_bytes * count;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = s + type_directory + table_bytes + entry_bytes * i;
        const uint32_t language = t.languages + (table_bytes + entry_bytes) * i;
        const uint32_t data_entry = t.entries + data_entry_bytes * i;
        store_le32(entry, resources[i].id);
        store_le32(entry + 4, subdirectory | language);
        // One ID entry, language neutral (0), for the resource's data entry.
        store_le16(s + language + 14, 1);
        store_le32(s + language + table_bytes + 4, data_entry);
        const uint32_t at = uint32_t(data_offset(end));
        store_le32(s + data_entry, rva + at); // code page and reserved field stay 0
        store_le32(s + data_entry + 4, resources[i].size);
        if (resources[i].size) rt_memcpy(s + at, resources[i].data, resources[i].size);
        end = at + uint64_t(resources[i].size);
    }
    store_le16(s + t.name, t.type_length);
    for (uint32_t i = 0; i < t.type_length; ++i) {
        const char c = type[i];
        store_le16(s + t.name + 2 + 2 * i, c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
}

// The PE checksum: the 16-bit one's-complement sum of the file's little-endian words
// (the checksum field counted as zero), plus the file's length, which is even here: a
// whole number of file alignments.
uint32_t checksum(const uint8_t* file, uint32_t size) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < size; i += 2)
        sum += load_le16(file + i);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum) + size;
}

} // namespace

uint32_t pe_resources_size(const uint8_t* image, uint32_t image_size, const char* type,
                           const PeResource* resources, uint32_t count, PeStatus* status) {
    Plan plan;
    *status = make_plan(image, image_size, type, resources, count, &plan);
    return *status == pe_ok ? plan.out_size : 0;
}

PeStatus pe_add_resources(const uint8_t* image, uint32_t image_size, const char* type,
                          const PeResource* resources, uint32_t count, uint8_t* out) {
    Plan plan;
    const PeStatus status = make_plan(image, image_size, type, resources, count, &plan);
    if (status != pe_ok) return status;
    const Headers& h = plan.headers;
    rt_memcpy(out, image, image_size);
    rt_memset(out + image_size, 0, plan.out_size - image_size);
    write_tree(out + plan.raw_pointer, plan.rva, type, resources, count, plan.tree);

    uint8_t* section = out + h.table + h.count * section_header_bytes;
    rt_memcpy(section, ".rsrc", 5);
    store_le32(section + 8, plan.tree.size);
    store_le32(section + 12, plan.rva);
    store_le32(section + 16, plan.raw_size);
    store_le32(section + 20, plan.raw_pointer);
    store_le32(section + 36, rsrc_characteristics);
    store_le16(out + h.file_header + 2, h.count + 1); // NumberOfSections
    uint8_t* optional = out + h.optional;
    store_le32(optional + initialized_data_field,
               load_le32(optional + initialized_data_field) + plan.raw_size);
    store_le32(optional + size_of_image_field, plan.image_end);
    store_le32(out + h.directories + 8 * resource_directory, plan.rva);
    store_le32(out + h.directories + 8 * resource_directory + 4, plan.tree.size);
    store_le32(optional + checksum_field, 0);
    store_le32(optional + checksum_field, checksum(out, plan.out_size));
    return pe_ok;
}

const char* pe_status_text(PeStatus status) {
    switch (status) {
    case pe_ok:
        return "ok";
    case pe_not_pe:
        return "not an i386 PE32 or x86-64 PE32+ executable";
    case pe_truncated:
        return "the executable is cut short";
    case pe_bad_layout:
        return "the executable's headers or sections are malformed";
    case pe_has_resources:
        return "the executable has resources already";
    case pe_has_overlay:
        return "the executable has data behind its last section";
    case pe_no_header_room:
        return "no room in the executable's headers for another section";
    case pe_too_large:
        return "the executable would reach 2 GiB";
    case pe_bad_resources:
        return "no resources, resource ids not ascending from 1, or a bad type name";
    }
    return "unknown status";
}
