// Cost of turning one received mail into its SMS text (GMime parse, part search, decoding).

#include "gateways/smtp/mail_text.h"

#include <benchmark/benchmark.h>

namespace {

// A single text/plain part in UTF-8, the case with the least parsing.
const char* const plain_mail =
    "From: a@example.com\r\nTo: 4711@gw.example\r\nSubject: alarm\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nPump 3 stopped at 04:12, pressure 0.2 bar\r\n";

// The text/plain part comes after an HTML one and is quoted-printable in ISO-8859-1, so the part
// search passes a part and the text must be decoded and converted.
const char* const alternative_latin1_mail =
    "From: a@example.com\r\nTo: 4711@gw.example\r\nSubject: alarm\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>Pumpe 3 gestoppt</p></body></html>\r\n"
    "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "Pumpe 3 gestoppt um 04:12, Druck 0,2 bar, Stra=DFe S=FCd\r\n--b--\r\n";

// DoNotOptimize keeps the result alive so the conversion is not dropped. Items processed equal
// iterations, so the rate reads as mails per second.
void text_of(benchmark::State& state, const char* mail) {
    for (auto _ : state) {
        auto text = dovrel::smtp::sms_text_from_mail(mail);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainMail(benchmark::State& state) { text_of(state, plain_mail); }
void BM_AlternativeLatin1Mail(benchmark::State& state) { text_of(state, alternative_latin1_mail); }

BENCHMARK(BM_PlainMail);
BENCHMARK(BM_AlternativeLatin1Mail);

} // namespace
