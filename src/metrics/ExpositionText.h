#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Prometheus's text exposition format (version 0.0.4), the page a scrape reads and the file
// node_exporter's textfile collector reads: for each metric family a HELP and a TYPE line, then
// its samples. Names are the caller's and follow the conventions (base units, counters end in
// "_total"); label values and help texts are escaped here, so any text may go in.
class ExpositionText final {
public:
    enum class Type { Counter, Gauge };
    using Labels = std::vector<std::pair<std::string_view, std::string_view>>;

    // Starts a family; its samples follow.
    void family(std::string_view name, Type type, std::string_view help);
    // A sample of the family just started.
    void sample(double value, const Labels& labels = {});

    const std::string& text() const { return m_text; }

    // The shortest text that reads back as the same number; whole numbers without a point.
    static std::string number(double value);

private:
    std::string m_text;
    std::string m_name;
};

// The HTTP content type of the format.
inline constexpr char kExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";
