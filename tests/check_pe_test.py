#!/usr/bin/env python3
"""Takes the Windows build in build/win32 of this source tree and checks
scripts/check-pe's resource checks on copies of its executables: the linker's tree and
one appended as a last section .rsrc pass and list what they hold, the packer keeps
the tree, and each corruption of a tree gives one fault line. With the 64-bit build
in build/win64, checks that its player passes and that each 64-bit rule broken gives
one fault line.

Usage: check_pe_test.py   (exit code 0 passed, 1 failed, 77 skipped)
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import pe  # noqa: E402


def win32_file(path):
    return os.path.join(SOURCE, "build", "win32", path)


def win64_file(path):
    return os.path.join(SOURCE, "build", "win64", path)


def load(path):
    with open(path, "rb") as f:
        return f.read()


def check_pe(data):
    """check-pe's fault lines for `data` as an executable, without its path."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "x.exe")
        with open(path, "wb") as f:
            f.write(data)
        run = subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "check-pe"), folder],
                             stderr=subprocess.PIPE, text=True)
    lines = run.stderr.splitlines()
    assert run.returncode == (1 if lines else 0), run
    assert all(line.startswith(path + ": ") for line in lines), lines
    return [line[len(path) + 2:] for line in lines]


def resource_section(resources, rva):
    """A resource section for `rva` holding `resources`, (type, name, language, bytes)
    tuples: the tables in the loader's order, then names, data entries and bytes."""
    tree = {}
    for kind, name, language, data in resources:
        tree.setdefault(kind, {}).setdefault(name, {})[language] = data
    out, names, leaves = bytearray(), [], []

    def table(node, level):
        at = len(out)
        keys = sorted(node, key=lambda k: (isinstance(k, int), k))
        named = sum(isinstance(k, str) for k in keys)
        out.extend(struct.pack("<IIHHHH", 0, 0, 0, 0, named, len(keys) - named))
        out.extend(bytes(8 * len(keys)))
        for i, key in enumerate(keys):
            field = at + 16 + 8 * i
            if isinstance(key, str):
                names.append((field, key))
            else:
                struct.pack_into("<I", out, field, key)
            if level < 2:
                struct.pack_into("<I", out, field + 4, pe.HIGH_BIT | table(node[key], level + 1))
            else:
                leaves.append((field + 4, node[key]))
        return at

    table(tree, 0)
    for field, name in names:
        struct.pack_into("<I", out, field, pe.HIGH_BIT | len(out))
        out.extend(struct.pack("<H", len(name)) + name.encode("utf-16-le"))
    entries = pe.align(len(out), 4)
    data_at = entries + 16 * len(leaves)
    out.extend(bytes(data_at - len(out)))
    for i, (field, data) in enumerate(leaves):
        struct.pack_into("<I", out, field, entries + 16 * i)
        struct.pack_into("<II", out, entries + 16 * i, rva + len(out), len(data))
        out.extend(data + bytes(pe.align(len(data), 4) - len(data)))
    return bytes(out)


def append_resources(data, resources):
    """`data`, an image without resources, with a section .rsrc after its last one
    holding `resources`, as our own resource writer places it."""
    image = pe.Image(data)
    last = max(image.sections, key=lambda s: s.rva)
    rva = pe.align(last.rva + last.vsize, image.section_alignment)
    contents = resource_section(resources, rva)
    raw_pos = pe.align(len(data), image.file_alignment)
    raw_size = pe.align(len(contents), image.file_alignment)
    out = bytearray(data) + bytes(raw_pos - len(data)) + contents + bytes(raw_size - len(contents))
    header = image.section_table + 40 * len(image.sections)
    struct.pack_into("<8sIIIIIIHHI", out, header, b".rsrc", len(contents), rva, raw_size, raw_pos,
                     0, 0, 0, 0, pe.SCN_INITIALIZED_DATA | pe.SCN_READ)
    opt = pe.u32(data, 0x3C) + 24
    struct.pack_into("<H", out, opt - 18, len(image.sections) + 1)
    struct.pack_into("<I", out, opt + 56, pe.align(rva + len(contents), image.section_alignment))
    struct.pack_into("<II", out, opt + 96 + 8 * pe.DIRECTORY_RESOURCE, rva, len(contents))
    return bytes(out)


class ResourceTrees(unittest.TestCase):
    def setUp(self):
        self.player = load(win32_file("app/bgloop.exe"))
        self.image = pe.Image(self.player)

    def test_linker_tree_passes_and_lists_the_stream(self):
        cache = load(win32_file("CMakeCache.txt")).decode().splitlines()
        stream = next(line.split("=", 1)[1] for line in cache if line.startswith("BGLOOP_STREAM:"))
        self.assertEqual(check_pe(self.player), [])
        [(kind, name, _, data)] = pe.list_resources(self.player)
        self.assertEqual((kind, name, data), ("RC_RTDATA", 1000, load(stream)))

    def test_appended_tree_passes_and_lists_in_the_loaders_order(self):
        resources = [("RC_RTDATA", "TUNE", 0, b"named"), ("RC_RTDATA", 1000, 1033, b"x" * 5),
                     ("ICONS", 1, 1033, b""), (10, 2, 2057, b"b"), (10, 2, 1033, b"a"),
                     (3, 1, 0, bytes(range(256)))]
        exe = append_resources(load(win32_file("mp3wav/mp3wav.exe")), resources)
        self.assertEqual(check_pe(exe), [])
        in_order = sorted(resources, key=lambda r: [(isinstance(k, int), k) for k in r[:3]])
        self.assertEqual(pe.list_resources(exe), in_order)
        # The types' entries: ICONS, RC_RTDATA, 3, 10; the last two swapped.
        image = pe.Image(exe)
        ids = image.offset(image.directories[pe.DIRECTORY_RESOURCE][0] + 16 + 16)
        swapped = exe[:ids] + exe[ids + 8:ids + 16] + exe[ids:ids + 8] + exe[ids + 16:]
        faults = check_pe(swapped)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("is out of order", faults[0])

    def test_packed_player_keeps_its_tree(self):
        with tempfile.TemporaryDirectory() as folder:
            packed = os.path.join(folder, "packed.exe")
            unpacker = "platform/win32/pack/CMakeFiles/unpack_stub.dir/unpack.cpp.obj"
            subprocess.run([sys.executable, os.path.join(SOURCE, "platform/win32/pack/pack-exe"),
                            win32_file(unpacker), win32_file("app/bgloop.exe"), packed], check=True)
            self.assertEqual(pe.list_resources(load(packed)), pe.list_resources(self.player))

    def test_each_corruption_is_one_fault(self):
        image = self.image
        root = image.directories[pe.DIRECTORY_RESOURCE][0]
        rsrc = next(s for s in image.sections if s.name == ".rsrc")
        [resource] = pe.walk_resources(image)[0]
        # The one path down the tree: its entries' two fields, by level.
        entries, table = [], root
        for _ in range(3):
            entries.append(image.offset(table + 16))
            table = root + (pe.u32(self.player, entries[-1] + 4) & ~pe.HIGH_BIT)
        entry = image.offset(resource.entry)
        header = image.section_table + 40 * image.sections.index(rsrc)
        to_names = pe.u32(self.player, entries[0] + 4) & ~pe.HIGH_BIT
        cases = [
            ("type level leads to data", entries[0] + 4, to_names),
            ("language level leads to a directory", entries[2] + 4,
             pe.HIGH_BIT | (resource.entry - root)),
            ("is reached twice", entries[1] + 4, pe.HIGH_BIT),
            ("names and identifiers mixed", image.offset(root + 12), 1 << 16),
            ("directory at 0x%x is not inside" % root, image.offset(root + 12), 0xFFFF0000),
            ("resource name at", entries[0], pe.HIGH_BIT | rsrc.vsize),
            ("resource data entry at", entries[2] + 4, rsrc.vsize - 8),
            ("not inside one section's data", entry, image.size_of_image),
            ("not inside one section's data", entry + 4, rsrc.raw_size),
            ("not readable initialised data", header + 36, pe.SCN_READ),
        ]
        for expected, offset, value in cases:
            with self.subTest(expected):
                out = bytearray(self.player)
                struct.pack_into("<I", out, offset, value)
                faults = check_pe(bytes(out))
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])


class Images64(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(win64_file("app/bgloop.exe")):
            self.skipTest("no 64-bit Windows build (cmake --preset win64 && cmake --build "
                          "--preset win64)")
        self.player = load(win64_file("app/bgloop.exe"))
        self.image = pe.Image(self.player)

    def test_player_passes_and_lists_the_stream(self):
        self.assertTrue(self.image.pe32plus)
        self.assertEqual(check_pe(self.player), [])
        [(kind, name, _, _)] = pe.list_resources(self.player)
        self.assertEqual((kind, name), ("RC_RTDATA", 1000))

    def test_each_broken_rule_is_one_fault(self):
        image = self.image
        opt = pe.u32(self.player, 0x3C) + 24
        relocations = image.offset(image.directories[pe.DIRECTORY_RELOCATION][0])
        first_fixup = pe.u16(self.player, relocations + 8)
        cases = [
            ("high-entropy", "<H", opt + 70, image.dll_characteristics & ~pe.DLL_HIGH_ENTROPY_VA),
            ("below 4 GB", "<Q", opt + 24, 0x10000000),
            # A 32-bit fix-up where the 64-bit image holds 64-bit addresses.
            ("has type 3", "<H", relocations + 8, 0x3000 | first_fixup & 0xFFF),
        ]
        for expected, layout, offset, value in cases:
            with self.subTest(expected):
                out = bytearray(self.player)
                struct.pack_into(layout, out, offset, value)
                faults = check_pe(bytes(out))
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])


def main():
    if not os.path.exists(win32_file("app/bgloop.exe")):
        print("SKIP: no Windows build (cmake --preset win32 && cmake --build --preset win32)")
        return 77
    tests = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (ResourceTrees, Images64))
    return 0 if unittest.TextTestRunner(verbosity=2).run(tests).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
