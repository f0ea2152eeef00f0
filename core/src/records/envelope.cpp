#include "records/envelope.h"

#include "json/writer.h"

namespace mirelo {

json::Parsed<Envelope> read_envelope(std::string_view bytes) { return json::read_document<Envelope>(bytes); }

json::Parsed<Envelope> read_catalogue_envelope(json::Value value) {
    // The record rules work on text, so the value goes back through its
    // compact form; positions then refer to that form.
    return json::read_document<Envelope>(json::to_text(value));
}

std::string write_envelope(const Envelope& envelope) { return json::write_document(envelope, json::Style::pretty); }

}  // namespace mirelo
