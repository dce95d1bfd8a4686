"""Journeys through the shipped program, worked from outside as a user does:
real GTK file choosers, real message boxes, the exit status."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

import desktop
import pki

EXE = os.environ["TARNOVEL_EXE"]
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(SOURCE_DIR, "tests", "submit", "https_server.py")
PASSWORD = "tajne heslo 2026"
SUBMISSION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><DPHDP3 verze=\"01.02\"/></Pisemnost>\n"


def signed_content(p7s):
    """The content of a signature file, after OpenSSL has checked the signature."""
    out = subprocess.run(["openssl", "cms", "-verify", "-inform", "DER", "-in", p7s,
                          "-noverify", "-binary"], capture_output=True, check=True)
    return out.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Journey(unittest.TestCase):
    """A taxpayer's folders: the program starts in one, the certificate and the
    submissions lie in others, all with spaces and Czech letters in their names."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tarnovel-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.start = self.folder("Pracovní složka")
        self.certs = self.folder("Pracovní složka", "Certifikáty")
        self.client = self.folder("Pracovní složka", "Podání klientů", "Jan Novák")
        self.xml = os.path.join(self.client, "přiznání DPH 2026.xml")
        with open(self.xml, "w", encoding="utf-8") as f:
            f.write(SUBMISSION)
        self.pki = os.path.join(self.tmp, "pki")
        pki.make_pki(self.pki)
        self.pfx = os.path.join(self.certs, "Můj podpis.pfx")
        pki.export_pfx(self.pki, self.pfx, PASSWORD)
        pki.make_facility(self.pki)
        self.portal = pki.Portal(SERVER, self.pki, os.path.join(self.tmp, "portal"))
        self.addCleanup(self.portal.stop)
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.kill()

    def folder(self, *names):
        path = os.path.join(self.tmp, *names)
        os.makedirs(path)
        return path

    def start_program(self):
        self.program = desktop.Program(EXE, ["--portal", self.portal.url], cwd=self.start,
                                       env={"SSL_CERT_FILE": self.portal.ca})
        return self.program

    def beside(self, suffix):
        return os.path.join(self.client, "přiznání DPH 2026" + suffix)

    def load_by_typing(self, p):
        """Certificate and submission chosen by typing their full paths."""
        p.press("Certifikát ze souboru")
        p.choose_file_by_typing("Vybrat soubor", self.pfx)
        p.type_password(PASSWORD)
        p.press("Načíst xml soubor")
        p.choose_file_by_typing("Vyberte XML soubor z EPO", self.xml)

    def assert_loaded(self, p):
        labels = p.label_texts()
        self.assertIn("Můj podpis.pfx", labels)
        self.assertIn("Jan Novák", labels)
        self.assertIn("přiznání DPH 2026.xml", labels)

    def sign_and_check(self, p, signed_file):
        p.press("Podepsat")
        text = p.read_message()
        self.assertNotIn("nelze", text)
        self.assertEqual(signed_content(self.beside(".p7s")), read(signed_file))

    def quit(self, p):
        p.press("Konec")
        self.assertEqual(p.wait(), 255)
        self.program = None

    def test_typed_paths_sign_both_ways_send_and_quit(self):
        p = self.start_program()
        self.load_by_typing(p)
        self.assert_loaded(p)

        self.sign_and_check(p, self.xml)

        desktop.click(desktop.find(p.main_window(), "check box", "Posíláme kontrolní hlášení"))
        self.sign_and_check(p, self.beside(".zip"))
        with zipfile.ZipFile(self.beside(".zip")) as archive:
            self.assertEqual(archive.namelist(), ["přiznání DPH 2026.xml"])
            self.assertEqual(archive.read("přiznání DPH 2026.xml"), SUBMISSION.encode())

        receipt = pki.receipt(self.pki, "2026000123", "15.12.2026", "Xy12")
        self.portal.answer(200, receipt)
        email = desktop.find(p.main_window(), "text")
        desktop.set_text(email, "jan.novak@example.cz")
        p.press("Odeslat")
        text = p.read_message(timeout=60)
        self.assertTrue(text.startswith("Odesláno. Soubor s potvrzením o odeslání: " +
                                        self.beside("-potvrzeni.p7s")), text)
        self.assertIn("Číslo podání: 2026000123", text)
        self.assertIn("Datum podání: 15.12.2026", text)
        self.assertIn("Společné technické zařízení správců daně", text)
        self.assertEqual(read(self.beside("-potvrzeni.p7s")), receipt)
        requests = self.portal.requests()
        self.assertEqual(len(requests), 1)
        self.assertEqual(requests[0][0],
                         "POST /dpr/epo_podani?email=jan.novak%40example.cz HTTP/1.1")
        self.assertEqual(requests[0][1], read(self.beside(".p7s")))
        self.quit(p)

    def test_navigated_choices_sign_and_reopen_where_they_were(self):
        p = self.start_program()
        p.press("Certifikát ze souboru")
        p.choose_file_by_navigating("Vybrat soubor", ["Certifikáty"], "Můj podpis.pfx")
        p.type_password(PASSWORD)
        p.press("Načíst xml soubor")
        p.choose_file_by_navigating("Vyberte XML soubor z EPO",
                                    ["Podání klientů", "Jan Novák"],
                                    "přiznání DPH 2026.xml")
        self.assert_loaded(p)
        self.sign_and_check(p, self.xml)

        # The chooser opens where the last choice was, with its name filled in.
        p.press("Načíst xml soubor")
        chooser = p.window("file chooser", "Vyberte XML soubor z EPO")
        p.press_until_gone(chooser, "Open")
        self.assertIn("přiznání DPH 2026.xml", p.label_texts())
        self.sign_and_check(p, self.xml)
        self.quit(p)

    def test_dry_run_filing_twice_and_a_stale_signature(self):
        p = self.start_program()
        self.load_by_typing(p)
        self.sign_and_check(p, self.xml)
        desktop.set_text(desktop.find(p.main_window(), "text"), "jan@example.cz")
        confirmation = self.beside("-potvrzeni.p7s")

        # A dry run: the portal checks, nothing is filed or stored.
        dry_run = desktop.find(p.main_window(), "check box", "Jen ověřit na podatelně, nepodávat")
        desktop.click(dry_run)
        self.portal.answer(200, "<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací "
                           "režim</Text></Chyba></Chyby>".encode())
        p.press("Odeslat")
        self.assertEqual(p.read_messages(2, timeout=60), [
            "Testovací režim\ninformace TEST_REZIM",
            "Podatelna podání zkontrolovala a nenašla chybu. Nic nebylo podáno."])
        self.assertEqual(self.portal.requests()[-1][0],
                         "POST /dpr/epo_podani?email=jan%40example.cz&test=1 HTTP/1.1")
        self.assertFalse(os.path.exists(confirmation))

        # Filed for real; the portal's error list alone would not have counted.
        desktop.click(dry_run)
        self.portal.answer(200, "<Chyby><Chyba Typ=\"K\" Zkr=\"X1\"><Text>Chybí DIČ"
                           "</Text></Chyba></Chyby>".encode())
        p.press("Odeslat")
        messages = p.read_messages(2, timeout=60)
        self.assertEqual(messages[0], "Chybí DIČ\nkritická chyba X1")
        self.assertIn("zastavila", messages[1])
        self.assertFalse(os.path.exists(confirmation))
        receipt = pki.receipt(self.pki, "2026000124", "15.12.2026", "Ab34")
        self.portal.answer(200, receipt)
        p.press("Odeslat")
        self.assertIn("Číslo podání: 2026000124", p.read_message(timeout=60))
        self.assertEqual(read(confirmation), receipt)

        # Pressing "Odeslat" again asks first; "Ne" sends nothing.
        sent = len(self.portal.requests())
        p.press("Odeslat")
        self.assertEqual(p.answer_question("Ne"), "Toto podání už bylo podáno (číslo "
                         "2026000124, 15.12.2026). Opravdu ho podat znovu?")
        self.assertEqual(len(self.portal.requests()), sent)

        # The XML edited after signing: its old signature is not sent.
        with open(self.xml, "a", encoding="utf-8") as f:
            f.write("<!-- upraveno -->\n")
        p.press("Odeslat")
        self.assertEqual(p.read_message(),
                         "Soubor %s se od podpisu změnil. Podepište ho znovu." % self.xml)
        self.assertEqual(len(self.portal.requests()), sent)
        self.assertEqual(read(confirmation), receipt)
        self.quit(p)

    def assert_listed(self, p, chooser, names):
        self.assertEqual(p.listed(chooser, names), sorted(names))

    def test_choosers_offer_any_letter_case_and_all_files(self):
        """Certificates and submissions come from other systems as C.PFX,
        b.p12 or E.XML: the choosers list them, and every file on request."""
        files = self.folder("Pracovní složka", "Soubory")
        for name in ("a.pfx", "b.p12", "C.PFX"):
            pki.export_pfx(self.pki, os.path.join(files, name), PASSWORD)
        for name in ("podani.xml", "E.XML"):
            with open(os.path.join(files, name), "w", encoding="utf-8") as f:
                f.write(SUBMISSION)
        for name in ("D.txt", "f.txt"):
            with open(os.path.join(files, name), "w") as f:
                f.write("poznámka\n")
        everything = ["a.pfx", "b.p12", "C.PFX", "D.txt", "podani.xml", "E.XML", "f.txt"]
        p = self.start_program()

        p.press("Certifikát ze souboru")
        chooser = p.window("file chooser", "Vybrat soubor")
        p.enter_folders(chooser, ["Soubory"])
        self.assert_listed(p, chooser, ["a.pfx", "b.p12", "C.PFX"])
        p.choose_filter(chooser, "Všechny soubory (*)")
        self.assert_listed(p, chooser, everything)
        p.choose_filter(chooser, "Certifikáty (*.pfx, *.p12)")
        self.assert_listed(p, chooser, ["a.pfx", "b.p12", "C.PFX"])
        p.enter_folders(chooser, ["b.p12"])
        p.gone(chooser)
        p.type_password(PASSWORD)

        p.press("Načíst xml soubor")
        chooser = p.window("file chooser", "Vyberte XML soubor z EPO")
        p.enter_folders(chooser, ["Soubory"])
        self.assert_listed(p, chooser, ["podani.xml", "E.XML"])
        p.choose_filter(chooser, "Všechny soubory (*)")
        self.assert_listed(p, chooser, everything)
        p.enter_folders(chooser, ["E.XML"])
        p.gone(chooser)
        labels = p.label_texts()
        self.assertIn("b.p12", labels)
        self.assertIn("Jan Novák", labels)
        self.assertIn("E.XML", labels)

        p.press("Podepsat")
        self.assertNotIn("nelze", p.read_message())
        self.assertEqual(signed_content(os.path.join(files, "E.p7s")), SUBMISSION.encode())
        self.quit(p)

    def test_the_portals_findings_as_it_writes_them(self):
        """Error lists in the encoding their header declares, with entities,
        character references and CDATA: each finding's text as the portal
        meant it, with its type, code and place."""
        p = self.start_program()
        self.load_by_typing(p)
        self.sign_and_check(p, self.xml)
        desktop.set_text(desktop.find(p.main_window(), "text"), "jan@example.cz")

        self.portal.answer(200, (
            '<?xml version="1.0" encoding="windows-1250"?>\n'
            '<Chyby>\n'
            ' <Chyba Typ="K" Zkr="ZK" Oddil="A.4" Polozka="dan1" Radek="12">'
            '<Text>Věta &lt;VetaD&gt; nemá údaj &quot;dan1&quot;, doplňte ho na ř&#237;dku 12'
            '</Text></Chyba>\n'
            ' <Chyba Typ="P" Zkr="UPOZ"><Text><![CDATA[Částka <kc_dan> & záloha se liší o 1 Kč]]>'
            '</Text></Chyba>\n'
            '</Chyby>\n').encode("cp1250"))
        p.press("Odeslat")
        messages = p.read_messages(3, timeout=60)
        self.assertEqual(messages[:2], [
            'Věta <VetaD> nemá údaj "dan1", doplňte ho na řídku 12\n'
            "kritická chyba ZK, oddíl A.4, položka dan1, řádek 12",
            "Částka <kc_dan> & záloha se liší o 1 Kč\npropustná chyba UPOZ"])
        self.assertIn("zastavila", messages[2])
        self.assertFalse(os.path.exists(self.beside("-potvrzeni.p7s")))

        # A dry run: warnings in UTF-8 with a byte-order mark, and the check passes.
        desktop.click(desktop.find(p.main_window(), "check box",
                                   "Jen ověřit na podatelně, nepodávat"))
        self.portal.answer(200, "\ufeff".encode() + (
            '<?xml version="1.0" encoding="UTF-8"?><Chyby><Chyba Typ="N" Zkr="Z&#268;" '
            'Oddil="&quot;II&quot;" Radek="3"><Text>Daň &amp; zálohy: &lt;&gt;</Text>'
            '</Chyba></Chyby>').encode())
        p.press("Odeslat")
        self.assertEqual(p.read_messages(2, timeout=60), [
            'Daň & zálohy: <>\nzávažná propustná chyba ZČ, oddíl "II", řádek 3',
            "Podatelna v podání našla jen upozornění, podání by nezastavila (viz předchozí "
            "zprávy). Nic nebylo podáno."])
        self.assertFalse(os.path.exists(self.beside("-potvrzeni.p7s")))
        self.quit(p)

    def test_a_hand_over_counts_as_a_filing(self):
        """A large filing handed over for later: sending it again asks first,
        and a dry run answered with one is kept and never taken for a check."""
        p = self.start_program()
        self.load_by_typing(p)
        self.sign_and_check(p, self.xml)
        desktop.set_text(desktop.find(p.main_window(), "text"), "jan@example.cz")
        handed_over = self.beside("-predani.xml")
        first = b'<?xml version="1.0"?><Odpoved><Potvrzeni ID_predani="P-0001" Heslo="abc"/>' \
                b'</Odpoved>'
        second = b'<Odpoved><Potvrzeni ID_predani="P-0002" Heslo="xyz"/></Odpoved>'

        dry_run = desktop.find(p.main_window(), "check box", "Jen ověřit na podatelně, nepodávat")
        desktop.click(dry_run)
        self.portal.answer(200, first)
        p.press("Odeslat")
        text = p.read_message(timeout=60)
        self.assertTrue(text.startswith(
            "EET brána velké podání převzala ke zpracování později.\nID předání: P-0001\n"
            "Heslo: abc\n\nNa zkušební odeslání takto odpovědět neměla."), text)
        self.assertIn("Odpověď je uložena v souboru %s." % handed_over, text)
        self.assertNotIn("nenašla chybu", text)
        self.assertEqual(read(handed_over), first)

        # Filed for real now: the hand-over kept from the dry run asks first.
        desktop.click(dry_run)
        sent = len(self.portal.requests())
        question = "Toto podání už bylo podáno (ID předání %s). Opravdu ho podat znovu?"
        p.press("Odeslat")
        self.assertEqual(p.answer_question("Ne"), question % "P-0001")
        self.assertEqual(len(self.portal.requests()), sent)
        self.portal.answer(200, second)
        p.press("Odeslat")
        self.assertEqual(p.answer_question("Ano"), question % "P-0001")
        text = p.read_message(timeout=60)
        self.assertTrue(text.startswith(
            "EET brána velké podání převzala ke zpracování později.\nID předání: P-0002\n"
            "Heslo: xyz\n\nPotvrzení o podání zatím nevzniklo"), text)
        self.assertEqual(len(self.portal.requests()), sent + 1)
        self.assertEqual(read(handed_over), second)
        self.assertEqual(read(self.beside("-predani-P-0001.xml")), first)

        # Handed over: pressing "Odeslat" again asks as after a receipt.
        p.press("Odeslat")
        self.assertEqual(p.answer_question("Ne"), question % "P-0002")
        self.assertEqual(len(self.portal.requests()), sent + 1)
        self.quit(p)

    def test_cancelling_keeps_a_receipt_that_came_whole(self):
        """"Zrušit" while the portal is silent: nothing is kept and the filing
        may have arrived. "Zrušit" once a whole receipt has come, on a
        connection that stays open for more: that receipt proves the filing
        and is kept."""
        p = self.start_program()
        self.load_by_typing(p)
        self.sign_and_check(p, self.xml)
        desktop.set_text(desktop.find(p.main_window(), "text"), "jan@example.cz")
        confirmation = self.beside("-potvrzeni.p7s")
        receipt = pki.receipt(self.pki, "2026000126", "16.12.2026", "Ef78")

        self.portal.answer(200, receipt, delay=30)
        p.press("Odeslat")
        desktop.wait_for("the sending at the portal", lambda: len(self.portal.requests()) == 1)
        p.cancel_progress("Odesílání podání")
        self.assertEqual(p.read_message(),
                         "Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo.\n\n"
                         "Podání mohlo na podatelnu dorazit. Než ho odešlete znovu, ověřte v "
                         "systému EPO nebo v datové schránce, zda bylo podáno.")
        self.assertFalse(os.path.exists(confirmation))

        self.portal.answer(200, receipt, declared_length=len(receipt) + 100, keep_alive=True)
        p.press("Odeslat")
        desktop.wait_for("the sending at the portal", lambda: len(self.portal.requests()) == 2)
        time.sleep(2)  # the receipt comes at once; the rest never does
        p.cancel_progress("Odesílání podání")
        text = p.read_message()
        self.assertTrue(text.startswith("Odesláno. Soubor s potvrzením o odeslání: " +
                                        confirmation), text)
        self.assertIn("Číslo podání: 2026000126", text)
        self.assertEqual(read(confirmation), receipt)
        self.quit(p)

    def test_the_window_opens_without_the_transfer_library(self):
        """libcurl and the libraries it brings are loaded for the first
        sending, not with the window (sending is covered above)."""
        self.program = p = desktop.Program(EXE, cwd=self.start)
        p.main_window()
        with open("/proc/%d/maps" % p.process.pid) as maps:
            self.assertEqual([line for line in maps if "libcurl" in line], [])
        self.quit(p)

    def test_a_wrong_password_ends_the_program_with_status_one(self):
        p = self.start_program()
        p.press("Certifikát ze souboru")
        p.choose_file_by_typing("Vybrat soubor", self.pfx)
        p.type_password("spatne heslo")
        self.assertEqual(p.read_message(),
                         "Certifikát nelze zpracovat. Zadali jste správné heslo?")
        self.assertEqual(p.wait(), 1)
        self.program = None

    def test_the_state_is_asked_instead_of_filing_twice(self):
        p = self.start_program()
        self.load_by_typing(p)
        self.sign_and_check(p, self.xml)
        desktop.set_text(desktop.find(p.main_window(), "text"), "jan@example.cz")
        receipt = pki.receipt(self.pki, "2026000125", "16.12.2026", "Cd56")
        self.portal.answer(200, receipt)
        p.press("Odeslat")
        self.assertIn("Číslo podání: 2026000125", p.read_message(timeout=60))

        # The question before a second filing has a third way out: asking.
        self.portal.answer_at("epo_stav", 200, (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><stav><d_podani>16.12.2026</d_podani>"
            "<stav_podapl>1</stav_podapl><stav_podapl_text>Čeká na zpracování"
            "</stav_podapl_text></stav>").encode())
        p.press("Odeslat")
        question = p.window("alert")
        self.assertEqual(sorted(b.name for b in desktop.find_all(question, "push button")),
                         ["Ano", "Ne", "Zjistit stav"])
        self.assertEqual([b.name for b in desktop.find_all(question, "push button")
                          if b.getState().contains(desktop.pyatspi.STATE_IS_DEFAULT)], ["Ne"])
        # Escape says no: nothing is sent or asked, and no message follows.
        desktop.hover(question)
        desktop.key("Escape")
        p.gone(question)
        self.assertEqual(len(self.portal.requests()), 1)
        p.press("Odeslat")
        question = p.window("alert")
        desktop.click(desktop.find(question, "push button", "Zjistit stav"))
        p.gone(question)
        self.assertEqual(p.read_message(timeout=60),
                         "Stav: podání číslo 2026000125 (16.12.2026)\n\n"
                         "Daňová aplikace: Čeká na zpracování\nPodáno: 16.12.2026\n\n"
                         "Podatelna podání přijala, daňová aplikace ho zatím nezpracovala.")
        requests = self.portal.requests()
        self.assertEqual([r[0] for r in requests], [
            "POST /dpr/epo_podani?email=jan%40example.cz HTTP/1.1",
            "POST /dpr/epo_stav HTTP/1.1"])
        self.assertEqual(requests[1][1], b"C=2026000125&H=Cd56")
        self.assertEqual(read(self.beside("-potvrzeni.p7s")), receipt)
        self.quit(p)


if __name__ == "__main__":
    unittest.main()
