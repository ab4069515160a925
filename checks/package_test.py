"""The release archives as a user unpacks them, made from the builds the tests ran: the Linux
archive from TRACKREF_LINUX_RELEASE_BUILD, the Windows zip and installer from
TRACKREF_WINDOWS_BUILD (the cross build). The programs' names come from the build
(package/programs.txt). Each image fact of the Windows programs is read here, once, on what
ships; what the images lose to stripping (their symbols) is read on the build's own images.

Environment (scripts/package-check sets it): TRACKREF_LINUX_RELEASE_BUILD,
TRACKREF_WINDOWS_BUILD, TRACKREF_SOURCE_DIR, TRACKREF_PACKAGE_WORK (a folder of its own).
"""

import glob
import json
import os
import re
import shutil
import tarfile
import unittest
import zipfile

from checkkit import (Image, RT_MANIFEST, build_version, cache_entry, required_environment, run,
                      sha256_of, shipped_programs)

SOURCE = required_environment("TRACKREF_SOURCE_DIR")
LINUX_BUILD = required_environment("TRACKREF_LINUX_RELEASE_BUILD")
WINDOWS_BUILD = required_environment("TRACKREF_WINDOWS_BUILD")
WORK = required_environment("TRACKREF_PACKAGE_WORK")


def listing(names):
    """An archive's files, sorted; folders left out."""
    return sorted(name for name in names if not name.endswith("/"))


def manifest_names_a_program(folder, key):
    """The manifest is JSON without a byte-order mark, and its binary path for that platform
    names a file in the folder."""
    with open(os.path.join(folder, "trackref.vrmanifest"), "rb") as file:
        raw = file.read()
    if raw.startswith(b"\xef\xbb\xbf"):
        return False
    binary = json.loads(raw.decode("utf-8"))["applications"][0].get(key, "")
    return bool(binary) and os.path.isfile(os.path.join(folder, binary))


def holds_simulated_runtime(symbols, shipped):
    """A vrsim symbol in the build's image, or a vrsim name or string (its namespace in the type
    names, its VRSIM_ variables, its "vrsim: " messages) in the shipped one."""
    with open(shipped, "rb") as file:
        return "vrsim" in symbols.lower() or b"vrsim" in file.read().lower()


def sums_ok(path):
    """FILE.sha256 beside it: one line, naming it, with its digest (what sha256sum -c accepts)."""
    with open(path + ".sha256", encoding="utf-8") as file:
        lines = file.read().splitlines()
    return (len(lines) == 1 and lines[0].split(" ", 2)[2:] == [os.path.basename(path)] and
            lines[0].split(" ")[0] == sha256_of(path) and
            run(["sha256sum", "--quiet", "-c", os.path.basename(path) + ".sha256"],
                cwd=os.path.dirname(path)).code == 0)


class LinuxArchive(unittest.TestCase):
    """Unpacked, then moved elsewhere: the folder must still find its libraries."""

    @classmethod
    def setUpClass(cls):
        cls.version = build_version(LINUX_BUILD)
        cls.programs = shipped_programs(LINUX_BUILD)
        cls.name = f"trackref-{cls.version}-linux-x64"
        cls.archive = os.path.join(LINUX_BUILD, cls.name + ".tar.gz")
        first = os.path.join(WORK, "unpacked", "first")
        moved = os.path.join(WORK, "unpacked", "moved")
        for folder in (first, moved):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        if os.path.isfile(cls.archive):
            with tarfile.open(cls.archive) as archive:
                cls.names = [member.name for member in archive.getmembers() if not member.isdir()]
                archive.extractall(first)
            shutil.move(os.path.join(first, cls.name), moved)
        cls.folder = os.path.join(moved, cls.name)

    def setUp(self):
        self.assertTrue(os.path.isfile(self.archive), f"no {self.archive}")

    def file(self, name):
        return os.path.join(self.folder, name)

    def test_archive_is_made(self):
        self.assertTrue(os.path.getsize(self.archive) > 0)

    def test_holds_the_programs_the_manifest_the_client_library_the_guides_and_notices_only(self):
        expected = self.programs + [
            "trackref.vrmanifest", "libopenvr_api.so", "README.txt", "docs/install.md",
            "docs/doctor.md", "LICENSE-nlohmann-json.txt", "LICENSE-openvr.txt"]
        self.assertEqual(listing(self.names), sorted(f"{self.name}/{name}" for name in expected))

    def test_client_library_is_the_one_the_tests_loaded(self):
        with open(self.file("libopenvr_api.so"), "rb") as shipped, \
                open(os.path.join(LINUX_BUILD, "bin", "libopenvr_api.so"), "rb") as built:
            self.assertTrue(shipped.read() == built.read())

    def test_manifest_is_json_without_a_byte_order_mark_naming_trackref(self):
        self.assertTrue(manifest_names_a_program(self.folder, "binary_path_linux"))

    def test_readme_has_linux_line_ends_runs_the_tools_from_the_folder_and_names_libcurl(self):
        with open(self.file("README.txt"), "rb") as file:
            readme = file.read().decode("utf-8")
        self.assertNotIn("\r", readme)
        self.assertRegex(readme, r"(?m)^       \./trackref-register install$")
        self.assertIn("sudo apt install libcurl4", readme)

    def test_programs_need_the_client_library_trackref_libcurl_and_the_system_only(self):
        system = {"libstdc++.so.6", "libgcc_s.so.1", "libc.so.6", "libm.so.6", "libpthread.so.0",
                  "libdl.so.2", "ld-linux-x86-64.so.2"}
        for program in self.programs:
            with self.subTest(program=program):
                needed = set(re.findall(r"\(NEEDED\).*\[(.*)\]",
                                        run(["readelf", "-d", self.file(program)]).out))
                self.assertIn("libopenvr_api.so", needed)
                if program == "trackref":
                    self.assertIn("libcurl.so.4", needed)
                    needed.discard("libcurl.so.4")
                self.assertEqual(needed - system - {"libopenvr_api.so"}, set())

    def test_no_program_holds_a_line_of_the_simulated_runtime(self):
        for program in self.programs:
            with self.subTest(program=program):
                symbols = run(["nm", os.path.join(LINUX_BUILD, "bin", program)]).out
                self.assertFalse(holds_simulated_runtime(symbols, self.file(program)))

    def test_every_program_has_the_runpath_origin(self):
        for program in self.programs:
            with self.subTest(program=program):
                runpath = re.findall(r"\(RUNPATH\).*\[(.*)\]",
                                     run(["readelf", "-d", self.file(program)]).out)
                self.assertEqual(runpath, ["$ORIGIN"])

    def test_moved_without_ld_library_path_each_program_runs_on_the_simulated_runtime(self):
        runtime = os.path.join(LINUX_BUILD, "vrsim")
        quit_soon = os.path.join(WORK, "quit-soon.json")
        with open(quit_soon, "w", encoding="utf-8") as file:
            file.write('{"timeline": [{"at_ms": 300, "events": [700]}]}\n')

        def moved_run(*args, scenario=None):
            # In a private network: a program may look for the companion service.
            return run([os.path.join(SOURCE, "scripts", "in-private-network"), "env",
                        "-u", "LD_LIBRARY_PATH", "-u", "VRSIM_SCENARIO",
                        f"VR_OVERRIDE={runtime}", f"VR_CONFIG_PATH={runtime}/config",
                        f"VR_LOG_PATH={runtime}/logs",
                        *([f"VRSIM_SCENARIO={scenario}"] if scenario else []), *args])

        ldd = run(["env", "-u", "LD_LIBRARY_PATH", "ldd", self.file("trackref")]).out
        self.assertIn(f"libopenvr_api.so => {self.file('libopenvr_api.so')} ", ldd)
        for tool in ("trackref-register", "trackref-doctor"):
            with self.subTest(program=tool):
                done = moved_run(self.file(tool), "--version")
                self.assertEqual((done.code, done.out), (0, f"{tool} {self.version}\n"))
        no_runtime = moved_run(self.file("trackref"))
        self.assertEqual((no_runtime.code, no_runtime.out),
                         (1, "Failed to initialise background process. Error: 121\n"))
        quits = moved_run(self.file("trackref"), scenario=quit_soon)
        self.assertEqual((quits.code, quits.out), (0, ""))
        doctor = moved_run(self.file("trackref-doctor"), "--json",
                           scenario=os.path.join(SOURCE, "examples", "demo.json"))
        self.assertEqual(doctor.code, 0, doctor.err)
        hands = json.loads(doctor.out)["hands"]
        self.assertEqual((hands["left"]["index"], hands["right"]["index"]), (5, 6))


class WindowsArchive(unittest.TestCase):
    """The zip, its installer, and the images of the programs and DLLs in it."""

    @classmethod
    def setUpClass(cls):
        cls.version = build_version(WINDOWS_BUILD)
        cls.programs = shipped_programs(WINDOWS_BUILD)
        cls.name = f"trackref-{cls.version}-windows-x64"
        cls.archive = os.path.join(WINDOWS_BUILD, cls.name + ".zip")
        cls.setup = os.path.join(WINDOWS_BUILD, cls.name + "-setup.exe")
        cls.curl_prefix = os.path.normpath(
            os.path.join(cache_entry(WINDOWS_BUILD, "CURL_DIR"), "..", "..", ".."))
        curl_dlls = glob.glob(os.path.join(cls.curl_prefix, "bin", "*.dll"))
        cls.curl_dll = curl_dlls[0] if len(curl_dlls) == 1 else None
        cls.curl_dll_name = os.path.basename(cls.curl_dll) if cls.curl_dll else "libcurl*.dll"
        unpacked = os.path.join(WORK, "unpacked", "windows")
        shutil.rmtree(unpacked, ignore_errors=True)
        os.makedirs(unpacked)
        cls.names = []
        if os.path.isfile(cls.archive):
            with zipfile.ZipFile(cls.archive) as archive:
                cls.names = archive.namelist()
                archive.extractall(unpacked)
        cls.folder = os.path.join(unpacked, cls.name)
        cls.images = {os.path.basename(path): Image(path)
                      for path in sorted(glob.glob(os.path.join(cls.folder, "*.exe")) +
                                         glob.glob(os.path.join(cls.folder, "*.dll")))}

    def setUp(self):
        self.assertTrue(os.path.isfile(self.archive), f"no {self.archive}")

    def file(self, name):
        return os.path.join(self.folder, name)

    def image(self, name):
        self.assertIn(name, self.images, f"no {name} in the zip")
        return self.images[name]

    def test_archive_is_made_at_the_version_of_the_linux_archive(self):
        self.assertEqual(self.version, build_version(LINUX_BUILD))

    def test_holds_the_programs_the_manifest_the_dlls_the_guides_and_notices_only(self):
        self.assertIsNotNone(self.curl_dll, f"not one DLL in {self.curl_prefix}/bin")
        expected = [program + ".exe" for program in self.programs] + [
            "trackref.vrmanifest", "openvr_api.dll", self.curl_dll_name, "README.txt",
            "docs/install.md", "docs/doctor.md", "LICENSE-nlohmann-json.txt", "LICENSE-openvr.txt",
            "LICENSE-libcurl.txt"]
        self.assertEqual(listing(self.names), sorted(f"{self.name}/{name}" for name in expected))

    def test_openvr_api_dll_is_the_sdks_own(self):
        sdk = cache_entry(WINDOWS_BUILD, "TRACKREF_OPENVR_SDK")
        self.assertEqual(sha256_of(self.file("openvr_api.dll")),
                         sha256_of(os.path.join(sdk, "bin", "win64", "openvr_api.dll")))

    def test_libcurl_dll_is_the_very_dll_curls_build_made(self):
        self.assertIsNotNone(self.curl_dll, f"not one DLL in {self.curl_prefix}/bin")
        self.assertEqual(sha256_of(self.file(self.curl_dll_name)), sha256_of(self.curl_dll))

    def test_the_programs_of_the_build_find_the_shipped_dlls_beside_them(self):
        # The end-to-end tests under wine run the build's programs with these.
        for name in ("openvr_api.dll", self.curl_dll_name):
            with self.subTest(dll=name):
                self.assertEqual(sha256_of(os.path.join(WINDOWS_BUILD, "bin", name)),
                                 sha256_of(self.file(name)))

    def test_libcurl_is_a_pe32plus_dll_for_http_only_without_tls_idn_psl_or_compression(self):
        curl = self.image(self.curl_dll_name)
        config = os.path.join(self.curl_prefix, "bin", "curl-config")
        protocols = run(["sh", config, "--protocols"]).out.split()
        features = run(["sh", config, "--features"]).out.split()
        self.assertTrue(curl.is_pe32plus())
        self.assertEqual(protocols, ["HTTP"])
        unwanted = {"ssl", "idn", "psl", "libz", "brotli", "zstd", "http2", "http3",
                    "https-proxy", "gss-api", "kerberos", "spnego"}
        self.assertEqual({feature for feature in features if feature.lower() in unwanted}, set())
        self.assertEqual(curl.imports_beyond(), [], "it imports more than Windows' own DLLs")

    def test_manifest_is_json_without_a_byte_order_mark_naming_trackref_exe(self):
        self.assertTrue(manifest_names_a_program(self.folder, "binary_path_windows"))

    def test_readme_has_windows_line_ends(self):
        with open(self.file("README.txt"), "rb") as file:
            self.assertIn(b"\r\n", file.read())

    def test_every_image_imports_only_windows_own_dlls_and_the_archives(self):
        archive_dlls = [name for name in self.images if name.endswith(".dll")]
        for name, image in self.images.items():
            with self.subTest(image=name):
                self.assertEqual(image.imports_beyond(*archive_dlls), [])

    def test_programs_import_the_client_library_trackref_libcurl_too_and_nothing_else(self):
        for program in self.programs:
            with self.subTest(program=program):
                expected = ["openvr_api.dll"]
                if program == "trackref":
                    expected.append(self.curl_dll_name)
                self.assertEqual(self.image(program + ".exe").imports_beyond(),
                                 sorted(expected, key=str.lower))

    def test_programs_need_no_mingw_runtime_dll(self):
        for program in self.programs:
            with self.subTest(program=program):
                self.assertEqual([dll for dll in self.image(program + ".exe").dlls
                                  if re.match(r"(?i)libstdc|libgcc|libwinpthread", dll)], [])

    def test_programs_import_nothing_that_makes_a_window(self):
        for program in self.programs:
            with self.subTest(program=program):
                window = r"CreateWindow|CreateDialog|DialogBox|MessageBox"
                if program == "trackref":
                    window += "|AllocConsole|AttachConsole"
                self.assertEqual([function for function in
                                  self.image(program + ".exe").imported_functions()
                                  if re.match(window, function)], [])

    def test_trackref_is_a_gui_image_the_tools_console_images_all_pe32plus(self):
        for program in self.programs:
            with self.subTest(program=program):
                image = self.image(program + ".exe")
                self.assertTrue(image.is_pe32plus())
                self.assertEqual(image.subsystem(), 2 if program == "trackref" else 3)

    def test_each_entry_reaches_the_wide_main_through_the_wide_crt_start(self):
        # Read on the build's images: the shipped ones are stripped of their symbols.
        rows = {"trackref": ("WinMainCRTStartup", "wWinMain", ["WinMain", "main"]),
                "trackref-register": ("mainCRTStartup", "wmain", ["main"])}
        for program, (start, wide, narrow_ones) in rows.items():
            with self.subTest(program=program):
                image = Image(os.path.join(WINDOWS_BUILD, "bin", program + ".exe"))
                self.assertEqual(image.entry_symbol(), start)
                self.assertTrue(image.defines(wide))
                for narrow in narrow_ones:
                    self.assertFalse(image.defines(narrow), narrow)
                # MinGW's wide start: __tmainCRTStartup calls wmain, which a GUI program's CRT
                # makes call wWinMain.
                start_code = "".join(image.disassembly(routine)
                                     for routine in ("__tmainCRTStartup", "wmain"))
                self.assertRegex(start_code, rf"(call|jmp) +[0-9a-f]+ <{wide}>")

    def test_trackref_embeds_app_trackref_manifest_as_invoker_without_ui_access(self):
        manifest = self.image("trackref.exe").one_resource(RT_MANIFEST)
        self.assertIsNotNone(manifest, "not one manifest (type 24)")
        with open(os.path.join(SOURCE, "trackref", "app", "trackref.manifest"), "rb") as file:
            self.assertEqual(manifest, (1, file.read()))
        self.assertIn(b'level="asInvoker"', manifest[1])
        self.assertIn(b'uiAccess="false"', manifest[1])

    def test_trackref_imports_only_libcurl_functions_that_its_dll_exports(self):
        imported = self.image("trackref.exe").imported_functions(self.curl_dll_name)
        self.assertTrue(imported)
        self.assertEqual(set(imported) - self.image(self.curl_dll_name).exports, set())

    def test_trackref_doctor_imports_winsock_for_its_look_at_the_service(self):
        self.assertIn("WS2_32.dll", self.image("trackref-doctor.exe").dlls)

    def test_programs_carry_version_resources_of_the_archives_version(self):
        for program in self.programs:
            with self.subTest(program=program):
                image = self.image(program + ".exe")
                for key, value in (("ProductVersion", self.version),
                                   ("FileVersion", self.version), ("ProductName", "trackref")):
                    self.assertEqual(image.version_value(key), value, key)

    def test_no_program_holds_a_line_of_the_simulated_runtime(self):
        for program in self.programs:
            with self.subTest(program=program):
                symbols = Image(os.path.join(WINDOWS_BUILD, "bin", program + ".exe")).symbols()
                self.assertFalse(holds_simulated_runtime(symbols, self.file(program + ".exe")))

    def test_simulated_runtime_exports_its_factory_in_its_own_folder_not_beside_the_programs(self):
        runtime = Image(os.path.join(WINDOWS_BUILD, "vrsim", "bin", "vrclient_x64.dll"))
        self.assertTrue(runtime.is_pe32plus())
        self.assertIn("VRClientCoreFactory", runtime.exports)
        self.assertEqual(glob.glob(os.path.join(WINDOWS_BUILD, "bin", "vrclient*")), [])
        self.assertFalse([name for name in self.names if "vrclient" in name.lower()])

    def test_installer_beside_it_is_pe32plus_as_invoker_with_the_version(self):
        # Windows elevates a program whose name holds "setup" unless its manifest says otherwise.
        self.assertTrue(os.path.getsize(self.setup) > 0)
        setup = Image(self.setup)
        self.assertTrue(setup.is_pe32plus())
        manifest = setup.one_resource(RT_MANIFEST)
        self.assertIsNotNone(manifest)
        self.assertIn(b'level="asInvoker"', manifest[1])
        self.assertEqual(setup.version_value("ProductVersion"), self.version)

    def test_a_sha256_beside_each_package_that_sha256sum_accepts(self):
        linux = os.path.join(LINUX_BUILD, f"trackref-{build_version(LINUX_BUILD)}-linux-x64.tar.gz")
        for package in (linux, self.archive, self.setup):
            with self.subTest(package=os.path.basename(package)):
                self.assertTrue(sums_ok(package))


if __name__ == "__main__":
    unittest.main()
