"""A vendor signs the setup program after it was built (Authenticode with
osslsigncode, here with a throwaway certificate): the signature lands after
the package, and the signed program must still install."""

import os
import subprocess
import unittest

import winetest


class Signed(winetest.WineCase):
    def test_signed_setup_installs(self):
        setup = winetest.make_package(
            "signed",
            'product_name = "Signed"\n[install_folder]\nrelative = "Signed"\n'
            '[[files]]\nsource = "a.txt"\ntarget = "a.txt"\n',
            {"a.txt": "signed content\r\n"})
        folder = os.path.dirname(setup)
        key, cert, signed = (os.path.join(folder, n) for n in ("key.pem", "cert.pem", "signed.exe"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=solosetup test", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=60)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", setup, "-out", signed],
                       check=True, capture_output=True, timeout=60)
        with open(setup, "rb") as a, open(signed, "rb") as b:
            self.assertGreater(len(b.read()), len(a.read()))
        code, _ = self.wine.run(self.wine.copy_in(signed, "setup.exe"), "/s")
        self.assertEqual(code, 0)
        with open(self.wine.host_path("C:\\Program Files (x86)\\Signed\\a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"signed content\r\n")


if __name__ == "__main__":
    unittest.main()
