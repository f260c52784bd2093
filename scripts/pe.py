"""Reads an x86 Windows executable (32-bit PE32 or 64-bit PE32+) from its bytes and
gives its headers, optional header fields, data directories and section table, maps
RVAs to file offsets, and walks its resource tree. Shared by scripts/check-pe, the packer
(platform/win32/pack/pack-exe) and the tests.
"""
import collections
import struct

FILE_RELOCS_STRIPPED = 0x0001
FILE_LARGE_ADDRESS_AWARE = 0x0020
FILE_DLL = 0x2000
DLL_HIGH_ENTROPY_VA = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
SCN_CODE = 0x00000020
SCN_INITIALIZED_DATA = 0x00000040
SCN_UNINITIALIZED_DATA = 0x00000080
SCN_EXECUTE = 0x20000000
SCN_READ = 0x40000000
SCN_WRITE = 0x80000000
DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_RELOCATION = 5
DIRECTORY_IAT = 12
OPTIONAL_HEADER_SIZE = 96  # the PE32 optional header before its data directories
OPTIONAL_HEADER_SIZE_64 = 112  # the PE32+ one


class PeError(Exception):
    pass


def u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


# A section header; `name` is text, the others are its numbers.
Section = collections.namedtuple("Section", "name rva vsize raw_size raw_pos flags")


class Image:
    """The headers of the PE32 i386 or PE32+ x86-64 image `data` (bytes); `pe32plus`
    tells which. Raises PeError when it has none, or when they are cut off by the end
    of the file."""

    def __init__(self, data):
        self.data = data
        try:
            self._read()
        except struct.error:
            raise PeError("truncated headers") from None

    def _read(self):
        data = self.data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = u32(data, 0x3C)
        kind = (u16(data, pe + 4), u16(data, pe + 24))
        if data[pe:pe + 4] != b"PE\0\0" or kind not in ((0x14C, 0x10B), (0x8664, 0x20B)):
            raise PeError("not an x86 PE32 or x86-64 PE32+ image")
        self.pe32plus = kind[0] == 0x8664
        opt = pe + 24
        size = OPTIONAL_HEADER_SIZE_64 if self.pe32plus else OPTIONAL_HEADER_SIZE
        self.characteristics = u16(data, pe + 22)
        count = min(16, u32(data, opt + size - 4))
        self.optional = data[opt:opt + size]
        self.entry = u32(data, opt + 16)
        if self.pe32plus:
            self.base = struct.unpack_from("<Q", data, opt + 24)[0]
        else:
            self.base = u32(data, opt + 28)
        self.section_alignment, self.file_alignment = u32(data, opt + 32), u32(data, opt + 36)
        self.size_of_image, self.size_of_headers = u32(data, opt + 56), u32(data, opt + 60)
        self.dll_characteristics = u16(data, opt + 70)
        # All 16 directories, those the header leaves out empty.
        self.directories = [struct.unpack_from("<II", data, opt + size + 8 * i) for i in range(count)]
        self.directories += [(0, 0)] * (16 - count)
        self.section_table = opt + u16(data, pe + 20)
        self.sections = []
        for i in range(u16(data, pe + 6)):
            header = self.section_table + 40 * i
            name, vsize, rva, raw_size, raw_pos = struct.unpack_from("<8sIIII", data, header)
            self.sections.append(Section(name.rstrip(b"\0").decode(errors="replace"), rva, vsize,
                                         raw_size, raw_pos, u32(data, header + 36)))

    def section_at(self, rva, size=1):
        """The section whose virtual size holds `size` bytes from `rva`, or None."""
        for s in self.sections:
            if s.rva <= rva and rva + size <= s.rva + s.vsize:
                return s
        return None

    def offset(self, rva, size=1):
        """The file offset of `size` bytes from `rva`, or None unless one section holds
        them and its raw data in the file backs them all."""
        s = self.section_at(rva, size)
        if s is None:
            return None
        at = rva - s.rva
        if at + size > s.raw_size or s.raw_pos + at + size > len(self.data):
            return None
        return s.raw_pos + at

    def read(self, rva, size):
        """The `size` bytes from `rva` as offset() finds them in the file, or None."""
        at = self.offset(rva, size)
        return None if at is None else self.data[at:at + size]

    def contents(self, section):
        """The bytes of `section` in the file up to its virtual size (fewer where the
        file ends first)."""
        if not section.raw_size:
            return b""
        return self.data[section.raw_pos:section.raw_pos + min(section.vsize, section.raw_size)]


# ---------------------------------------------------------------------------
# The resource tree: a directory of types, under each a directory of names, under each
# a directory of languages, whose entries lead to the data entries. Each directory
# lists its named entries before its identified ones, each kind in ascending order,
# as the loader's binary search expects.

# A resource: `type` and `name` are an int identifier or a str; `entry` is the RVA of
# its data entry, `rva` and `size` those of its bytes.
Resource = collections.namedtuple("Resource", "type name language entry rva size")

RESOURCE_LEVELS = ("type", "name", "language")
HIGH_BIT = 0x80000000


def walk_resources(image):
    """The resources of `image` in the tree's order, and the tree's faults as lines:
    every table, entry, name and data entry inside the resource section and backed by
    the file, each resource's bytes as well, the depth as above, nothing reached twice,
    and the section readable initialised data. An image without data directory 2 has
    neither."""
    root, size = image.directories[DIRECTORY_RESOURCE]
    if not size:
        return [], []
    section = image.section_at(root, size)
    if section is None:
        return [], ["resource directory 0x%x+0x%x is not inside one section" % (root, size)]
    faults = []
    if section.flags & (SCN_INITIALIZED_DATA | SCN_READ) != SCN_INITIALIZED_DATA | SCN_READ:
        faults.append("resource section %s is not readable initialised data" % section.name)
    end = section.rva + section.vsize
    resources = []
    seen = set()

    def read(rva, n):
        return image.read(rva, n) if rva + n <= end else None

    def name_at(offset):
        rva = root + offset
        length = read(rva, 2)
        text = length and read(rva + 2, 2 * u16(length, 0))
        if text is None:
            faults.append("resource name at 0x%x is not inside the resource section" % rva)
            return None
        return text.decode("utf-16-le", errors="surrogatepass")

    def reached(rva, what):
        if rva in seen:
            faults.append("resource %s at 0x%x is reached twice" % (what, rva))
            return True
        seen.add(rva)
        return False

    def directory(offset, level, path):
        rva = root + offset
        if reached(rva, "directory"):
            return
        head = read(rva, 16)
        named, identified = struct.unpack_from("<HH", head, 12) if head else (0, 0)
        entries = head and read(rva + 16, 8 * (named + identified))
        if entries is None:
            faults.append("resource directory at 0x%x is not inside the resource section" % rva)
            return
        keys = []
        for k in range(named + identified):
            key, target = struct.unpack_from("<II", entries, 8 * k)
            at = rva + 16 + 8 * k
            if bool(key & HIGH_BIT) != (k < named):
                faults.append("resource entry at 0x%x: names and identifiers mixed" % at)
                continue
            key = name_at(key & ~HIGH_BIT) if key & HIGH_BIT else key
            if key is None:
                continue
            if keys and type(key) is type(keys[-1]) and key <= keys[-1]:
                faults.append("resource entry at 0x%x is out of order" % at)
            keys.append(key)
            if level == len(RESOURCE_LEVELS) - 1 and isinstance(key, str):
                faults.append("resource entry at 0x%x names a language" % at)
            elif bool(target & HIGH_BIT) != (level < len(RESOURCE_LEVELS) - 1):
                faults.append("resource entry at 0x%x at the %s level leads to %s" % (
                    at, RESOURCE_LEVELS[level], "a directory" if target & HIGH_BIT else "data"))
            elif target & HIGH_BIT:
                directory(target & ~HIGH_BIT, level + 1, path + (key,))
            else:
                data_entry(target, path + (key,))

    def data_entry(offset, path):
        rva = root + offset
        if reached(rva, "data entry"):
            return
        record = read(rva, 16)
        if record is None:
            faults.append("resource data entry at 0x%x is not inside the resource section" % rva)
            return
        data_rva, data_size = struct.unpack_from("<II", record)
        if image.offset(data_rva, data_size) is None:
            faults.append("resource data 0x%x+0x%x is not inside one section's data in the file"
                          % (data_rva, data_size))
            return
        resources.append(Resource(*path, rva, data_rva, data_size))

    directory(0, 0, ())
    return resources, faults


def list_resources(data):
    """The resources of the image `data` (bytes) in the tree's order, as tuples (type,
    name or identifier, language, bytes). Raises PeError on the tree's first fault."""
    image = Image(data)
    resources, faults = walk_resources(image)
    if faults:
        raise PeError(faults[0])
    return [(r.type, r.name, r.language, image.read(r.rva, r.size)) for r in resources]
