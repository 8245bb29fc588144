"""Servers that mean harm: what they say makes no file appear or vanish, and reaches the user as plain text only."""

import contextlib
import hashlib
import itertools
import os
import pty
import re
import subprocess
import time
import unittest
from xml.sax.saxutils import escape, quoteattr

from scene import DEADLINE, Outcome
from served_scene import ServedScene
from servers import http_answer

MARKUP = "<b>Bold</b><img src='file:///etc/passwd'><a href='x'>&amp;</a>"
# What a terminal would act upon: a new title, a cleared screen, an answer typed back, text that runs backwards.
TERMINAL_CODES = "\x9b2J\u202egnp.exe\u2066\x85"
RAW_TERMINAL_CODES = b"\x1b]0;owned\x07\x1b[2J\x1b[6n\x08\x7f\r\x9b2J"
OWN_ERASE = re.compile(rb"\r\x1b\[K")


def flood(start: bytes, piece: bytes):
    """Says `start`, then `piece` again and again until the client has had enough."""
    def say(connection):
        connection.sendall(start)
        for _ in itertools.repeat(None):
            connection.sendall(piece)
    return say


def login_named(name: str) -> str:
    return ("<Login><Success>1</Success><UserId>7</UserId><Password>token</Password>"
            f"<LoggedInName>{escape(name)}</LoggedInName><AllowHighResUploads>1</AllowHighResUploads></Login>")


class Hostile(ServedScene):
    IDLE_TIMEOUT = 3

    def attack(self, *options) -> Outcome:
        """An export of which no file is left, and that has taken none away."""
        before = self.snapshot()
        began = time.monotonic()
        run = self.run_command(*self.command()[1:], *(options or self.choices()))
        self.assertLess(time.monotonic() - began, DEADLINE)
        self.assertEqual(self.snapshot(), before, run)
        self.assertIn(run.status, (0, 1, 3, 4), run)
        return run

    def environment(self, faults: dict) -> dict:
        return {**super().environment(faults), "PWD": str(self.working)}

    def snapshot(self) -> dict[str, str]:
        """Every file and folder of the machine, with what it holds."""
        return {str(path.relative_to(self.machine)): hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else ""
                for path in self.machine.rglob("*")}

    def on_a_terminal(self, *options) -> bytes:
        """All that the command writes to a terminal, for the user to read."""
        terminal, inner = pty.openpty()
        process = subprocess.Popen(self.command(*options), env=self.environment({}), stdin=inner, stdout=inner, stderr=inner,
                                   cwd=self.working)
        os.close(inner)
        written = b""
        with contextlib.suppress(OSError):  # EIO: nobody has it open any more.
            while piece := os.read(terminal, 65536):
                written += piece
        os.close(terminal)
        process.wait(DEADLINE)
        return written

    def expect_harmless_on_a_terminal(self, *options):
        # The terminal makes "\r\n" of each "\n".
        text = OWN_ERASE.sub(b"", self.on_a_terminal(*options)).replace(b"\r\n", b"\n").decode()
        self.assertNotRegex(text, "[\x00-\x09\x0b-\x1f\x7f-\x9f\u2028\u2029\u202a-\u202e\u2066-\u2069]")
        return text


class HostileWebServer(Hostile):
    def test_markup_and_codes_of_every_answer_reach_the_user_as_text(self):
        name = MARKUP + TERMINAL_CODES
        self.serve(web={
            "login.php": login_named(name),
            "eventlist.php": f'<Events><Event id="77"><Name>{escape(name)}</Name></Event><PricingTemplate id="5">'
                             f"<Name>{escape(name)}</Name></PricingTemplate></Events>",
            "categorylist.php": f'<Categories><Category id="1"><Name>{escape(name)}</Name></Category></Categories>',
            "processimages.php": f"<Information><Result>{escape(name)}</Result></Information>",
        })
        run = self.attack()
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.events("alert")[-1]["info"], name.strip())
        self.assertIn({"event": "status", "text": f"Logged in as {name}"}, run.lines)
        self.assertEqual(run.events("lists")[0]["events"][0]["name"], name)
        for options in (self.choices(), ["--list"]):
            self.assertIn(MARKUP, self.expect_harmless_on_a_terminal(*options))
        self.expect_harmless_on_a_terminal("--json", *self.choices())

    def test_control_characters_that_xml_forbids_are_no_answer(self):
        self.serve(web={"processimages.php": b"<Information><Result>" + RAW_TERMINAL_CODES + b"</Result></Information>"})
        self.attack()
        self.expect_harmless_on_a_terminal(*self.choices())

    def test_ids_that_lead_elsewhere_send_nothing_there(self):
        for hostile in ("../../home", "..", "/etc", "77/../..", "77\nDELE x", "77%0d%0aDELE x", "%2e%2e/x"):
            with self.subTest(id=hostile):
                self.serve(web={"eventlist.php":
                                f"<Events><Event id={quoteattr(hostile)}><Name>Smith</Name></Event></Events>"})
                self.attack(*self.choices(event="Smith"))
                for line in self.ftp.lines:
                    self.assertNotRegex(line, r"^DELE|(^|[ /])\.\.(/|$)", self.ftp.lines)

    def test_entities_and_document_types_bring_in_no_file(self):
        secret = self.home / "secret"
        secret.write_text("the secret of the house")
        for document in (
            f'<!DOCTYPE x [<!ENTITY e SYSTEM "file://{secret}">]>' + login_named("X").replace(">X<", ">&e;<"),
            f'<!DOCTYPE x SYSTEM "file://{secret}">' + login_named("X"),
            f'<!DOCTYPE x [<!ENTITY % e SYSTEM "file://{secret}"> %e;]>' + login_named("X"),
        ):
            with self.subTest(document=document):
                self.serve(web={"login.php": document})
                run = self.attack()
                self.assertNotIn("the secret of the house", str(run))

    def test_answers_that_grow_are_given_up(self):
        entities = "".join(f'<!ENTITY e{n} "{"".join(f"&e{n - 1};" * 10)}">' for n in range(1, 10))
        bomb = f'<!DOCTYPE x [<!ENTITY e0 "boom">{entities}]>' + login_named("X").replace(">X<", ">&e9;<")
        for answer in (
            bomb, "<a>" * 200_000, flood(b"HTTP/1.1 200 OK\r\n\r\n<Login>", b"x" * 65536),
            flood(b"HTTP/1.1 200 OK\r\n", b"X-Header: " + b"y" * 4096 + b"\r\n"),
            flood(b"", b"HTTP/1.1 100 Continue\r\n\r\n" * 1000),
        ):
            with self.subTest(answer=str(answer)[:40]):
                self.serve(web={"login.php": answer})
                run = self.attack()
                self.assertEqual((run.status, run.outcome), (3, "login-failed"), run)

    def test_redirects_reach_neither_files_nor_other_protocols(self):
        for target in ("file:///etc/passwd", "ftp://127.0.0.1/x", "http://127.0.0.1/", "gopher://127.0.0.1:21/_DELE%20x",
                       "https://ann:secret@www.quillmark.example/", "../../../../etc/passwd"):
            with self.subTest(target=target):
                self.serve(web={"login.php": http_answer(b"x", "302 Found", f"Location: {target}")})
                self.assertEqual(self.attack().status, 3)

    def test_headers_that_want_something_kept_are_not_heeded(self):
        body = login_named("Ann").encode()
        self.serve(web={"login.php": http_answer(
            body, "200 OK", "Set-Cookie: a=b; Domain=quillmark.example", "Alt-Svc: h2=\"evil.example:443\"",
            "Strict-Transport-Security: max-age=1", "Content-Disposition: attachment; filename=../../home/precious.jpg")})
        self.assertEqual(self.attack().status, 0)


class HostileFTPServer(Hostile):
    def test_replies_with_codes_and_markup_never_reach_the_terminal(self):
        hostile = RAW_TERMINAL_CODES.replace(b"\r", b"") + MARKUP.encode()
        for step in ("(greeting)", "USER", "MKD", "STOR", "(closing reply)"):
            with self.subTest(step=step):
                self.serve(ftp={step: b"553 " + hostile})
                run = self.attack()
                self.assertEqual(run.status, 1, run)
                self.assertNotIn("owned", str(run))
                text = self.expect_harmless_on_a_terminal(*self.choices())
                self.assertNotIn("owned", text)

    def test_paths_in_replies_name_no_file_of_the_users(self):
        for step, reply in (
            ("PWD", b'257 "../../home/precious.jpg"'), ("MKD", b'257 "/etc/../../home" made.'),
            ("MKD", b'550 ../../home/precious.jpg: exists'), ("(closing reply)", b"226 ../../home/precious.jpg"),
            ("SYST", b"215 ../../x"), ("(data)", b"precious.jpg was replaced" * 10_000),
        ):
            with self.subTest(step=step, reply=reply[:30]):
                self.serve(ftp={step: reply})
                self.attack()

    def test_a_passive_reply_leads_nowhere_else(self):
        for verb, reply in (("EPSV", b"229 (|1|192.0.2.1|22|)"), ("EPSV", b"229 (|||0|)"), ("EPSV", b"229 (|||99999999|)"),
                            ("EPSV", b"229 " + b"|" * 70_000), ("EPSV", b"500 No.")):
            with self.subTest(reply=reply[:40]):
                self.serve(ftp={verb: reply, "PASV": b"227 (192,0,2,1,0,22)"})
                self.assertEqual(self.attack().status, 1)

    def test_confirmations_of_what_was_not_sent_confirm_nothing(self):
        self.serve(ftp={"STOR": b"226 Stored."})
        run = self.attack()
        self.assertEqual(run.status, 1, run)
        self.assertFalse([line for line in self.web.requests if "processimages" in line])

    def test_endless_replies_are_given_up(self):
        for step, say in (
            ("(greeting)", flood(b"220-Welcome\r\n", b"220-and again\r\n" * 1000)),
            ("(greeting)", flood(b"220 ", b"x" * 65536)),
            ("MKD", flood(b"257-", b"made\r\n" * 1000)),
            ("STOR", flood(b"", b"150 Go on.\r\n" * 1000)),
            ("(closing reply)", flood(b"226-", b"and stored\r\n" * 1000)),
            ("(closing reply)", flood(b"", b"\0" * 65536)),
        ):
            with self.subTest(step=step):
                self.serve(ftp={step: say})
                self.assertEqual(self.attack().status, 1)


if __name__ == "__main__":
    unittest.main()
