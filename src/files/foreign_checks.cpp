#include "files/foreign_checks.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace quelmar {

namespace {

uint32_t le32(std::span<const uint8_t> b, uint64_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t le16(std::span<const uint8_t> b, uint64_t at) {
    uint16_t v = 0;
    if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
    return v;
}

bool starts_with(std::span<const uint8_t> b, std::string_view s) {
    return b.size() >= s.size() && std::memcmp(b.data(), s.data(), s.size()) == 0;
}

bool is_zip(std::span<const uint8_t> b) {
    return starts_with(b, std::string_view("PK\x03\x04", 4));
}

bool is_glb(std::span<const uint8_t> b) {
    return starts_with(b, "glTF");
}

bool is_ply(std::span<const uint8_t> b) {
    return starts_with(b, "ply\n") || starts_with(b, "ply\r");
}

std::string too_large_claim(uint64_t n, const char* what) {
    return "too large: " + std::to_string(n) + " " + what + " claimed";
}

// --- PLY: the header lines up to "end_header".

struct PlyHeader {
    bool ended = false;
    ClaimedCounts claimed;
};

PlyHeader read_ply_header(std::span<const uint8_t> head) {
    PlyHeader h;
    const std::string_view text(reinterpret_cast<const char*>(head.data()),
                                std::min<size_t>(head.size(), FOREIGN_HEAD_BYTES));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;  // a line cut short ends nothing
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "end_header") {
            h.ended = true;
            break;
        }
        for (const auto& [word, count] :
             {std::pair{std::string_view("element vertex "), &h.claimed.vertices},
              std::pair{std::string_view("element face "), &h.claimed.faces}}) {
            if (line.substr(0, word.size()) != word) continue;
            uint64_t n = 0;
            for (char c : line.substr(word.size())) {
                if (c < '0' || c > '9') break;
                n = std::min<uint64_t>(n * 10 + uint64_t(c - '0'), uint64_t(1) << 62);
            }
            *count = n;
        }
    }
    return h;
}

// --- OFF: the counts line after the header word.

bool is_off(std::span<const uint8_t> b) {
    const std::string_view t(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 8));
    const size_t off = t.find("OFF");
    if (off == std::string_view::npos || off > 4) return false;
    for (size_t i = 0; i < off; ++i) {
        if (t[i] < 'A' || t[i] > 'Z') return false;
    }
    return true;
}

// The first whole numbers after `at`, comment lines skipped, up to `count`.
std::vector<uint64_t> leading_numbers(std::string_view t, size_t at, size_t count) {
    std::vector<uint64_t> out;
    while (at < t.size() && out.size() < count) {
        const char c = t[at];
        if (c == '#') {
            const size_t end = t.find('\n', at);
            at = end == std::string_view::npos ? t.size() : end;
        } else if (c >= '0' && c <= '9') {
            uint64_t n = 0;
            while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
                n = std::min<uint64_t>(n * 10 + uint64_t(t[at] - '0'), uint64_t(1) << 62);
                ++at;
            }
            out.push_back(n);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == ',') {
            ++at;
        } else {
            break;  // not a count
        }
    }
    return out;
}

std::string_view head_text(std::span<const uint8_t> head) {
    return {reinterpret_cast<const char*>(head.data()),
            std::min<size_t>(head.size(), FOREIGN_HEAD_BYTES)};
}

ClaimedCounts off_counts(std::span<const uint8_t> head) {
    const std::string_view t = head_text(head);
    const std::vector<uint64_t> n = leading_numbers(t, t.find("OFF") + 3, 2);
    ClaimedCounts c;
    if (n.size() == 2) c = {n[0], n[1]};
    return c;
}

// --- DirectX text files: the vertex count that opens the first mesh.

bool is_x_text(std::span<const uint8_t> b) {
    return starts_with(b, "xof ") && b.size() >= 12 &&
           std::memcmp(b.data() + 8, "txt ", 4) == 0;
}

ClaimedCounts x_counts(std::span<const uint8_t> head) {
    const std::string_view t = head_text(head);
    for (size_t at = t.find("Mesh"); at != std::string_view::npos; at = t.find("Mesh", at + 4)) {
        const size_t after = at + 4;
        if (after >= t.size() || (t[after] != ' ' && t[after] != '{' && t[after] != '\t'))
            continue;  // MeshNormals and the like
        const size_t brace = t.find('{', after);
        if (brace == std::string_view::npos) break;
        const std::vector<uint64_t> n = leading_numbers(t, brace + 1, 1);
        if (!n.empty()) return {n[0], 0};
        break;
    }
    return {};
}

// A claim above the limit, or above what the file's size can hold: every
// vertex or face takes at least two bytes, in text or binary.
std::string claims_refusal(const ClaimedCounts& claimed, uint64_t file_size,
                           const ForeignLimits& limits) {
    const uint64_t room = file_size / 2;
    if (claimed.vertices > limits.faces || claimed.vertices > room)
        return too_large_claim(claimed.vertices, "vertices");
    if (claimed.faces > limits.faces || claimed.faces > room)
        return too_large_claim(claimed.faces, "faces");
    return {};
}

std::string ply_refusal(std::span<const uint8_t> head, uint64_t file_size,
                        const ForeignLimits& limits) {
    const PlyHeader h = read_ply_header(head);
    if (!h.ended) return "the header does not end";
    return claims_refusal(h.claimed, file_size, limits);
}

// --- Zip archives: the sizes the central directory gives.

std::string zip_refusal(std::span<const uint8_t> b, const ForeignLimits& limits) {
    constexpr uint64_t END_RECORD = 22;
    if (b.size() < END_RECORD) return {};  // the library refuses it
    // The end record sits in the last 64 KiB and 22 bytes (its comment).
    const uint64_t lowest = b.size() > END_RECORD + 0xFFFF ? b.size() - END_RECORD - 0xFFFF : 0;
    uint64_t end = b.size() - END_RECORD;
    while (le32(b, end) != 0x06054b50u) {
        if (end == lowest) return {};
        --end;
    }
    const std::string too_large = "too large: the packed parts unpack to more than " +
                                  std::to_string(limits.unpacked_bytes) + " bytes";
    const uint32_t entries = le16(b, end + 10);
    uint64_t at = le32(b, end + 16);
    uint64_t total = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        if (le32(b, at) != 0x02014b50u) return {};
        const uint32_t packed = le32(b, at + 20);
        const uint32_t unpacked = le32(b, at + 24);
        // 0xFFFFFFFF defers the sizes to a 64-bit record: at least that much.
        if (packed == 0xFFFFFFFFu || unpacked == 0xFFFFFFFFu) return too_large;
        total += unpacked;
        if (total > limits.unpacked_bytes) return too_large;
        at += 46ull + le16(b, at + 28) + le16(b, at + 30) + le16(b, at + 32);
    }
    return {};
}

// --- glTF JSON: nesting, and the node graph.

struct NodeGraph {
    std::vector<std::vector<uint32_t>> children;  // by node
    std::vector<uint32_t> roots;                  // the scenes' nodes
    bool has_scenes = false;
};

// One open array or object while the JSON is walked.
struct Container {
    bool object = false;
    std::string_view key;  // the object's key being read, or the array's key
    uint64_t index = 0;    // the array's element being read
};

// Where a value sits: which glTF list it belongs to.
enum class Place { Other, Node, Child, SceneRoot };

Place place_of(const std::vector<Container>& stack) {
    // [root {}] [nodes []] [node {}] [children []] number, and the same
    // through scenes and nodes.
    if (stack.size() == 3 && stack[0].object && !stack[1].object && stack[1].key == "nodes" &&
        stack[2].object)
        return Place::Node;
    if (stack.size() != 4 || !stack[0].object || stack[1].object || !stack[2].object ||
        stack[3].object)
        return Place::Other;
    if (stack[1].key == "nodes" && stack[2].key == "children") return Place::Child;
    if (stack[1].key == "scenes" && stack[2].key == "nodes") return Place::SceneRoot;
    return Place::Other;
}

// Walks the JSON once, keeping the node graph; the reason when it is
// nested too deeply, or "" (syntax errors are left to the library).
std::string walk_gltf_json(std::string_view s, NodeGraph& g) {
    std::vector<Container> stack;
    std::string_view last_string;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '{' || c == '[') {
            if (stack.size() >= FOREIGN_JSON_DEPTH) return "nested too deeply";
            Container next;
            next.object = c == '{';
            if (!stack.empty()) next.key = stack.back().key;
            stack.push_back(next);
            if (place_of(stack) == Place::Node && g.children.size() <= stack[1].index)
                g.children.resize(stack[1].index + 1);
            if (stack.size() == 2 && stack[1].key == "scenes") g.has_scenes = true;
            ++i;
        } else if (c == '}' || c == ']') {
            if (stack.empty()) return {};
            stack.pop_back();
            ++i;
        } else if (c == ',') {
            if (!stack.empty() && !stack.back().object) ++stack.back().index;
            ++i;
        } else if (c == ':') {
            if (!stack.empty() && stack.back().object) stack.back().key = last_string;
            ++i;
        } else if (c == '"') {
            const size_t start = ++i;
            while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
            last_string = s.substr(start, std::min(i, s.size()) - start);
            ++i;
        } else if (c >= '0' && c <= '9') {
            uint64_t n = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                n = std::min<uint64_t>(n * 10 + uint64_t(s[i] - '0'), 0xFFFFFFFFu);
                ++i;
            }
            const bool whole = i >= s.size() || (s[i] != '.' && s[i] != 'e' && s[i] != 'E');
            const Place p = place_of(stack);
            if (whole && p == Place::Child) {
                if (g.children.size() <= stack[1].index) g.children.resize(stack[1].index + 1);
                g.children[stack[1].index].push_back(uint32_t(n));
            } else if (whole && p == Place::SceneRoot) {
                g.roots.push_back(uint32_t(n));
            }
        } else {
            ++i;
        }
    }
    return {};
}

// Node instances reached from the roots, counting a node once for every
// path to it; stops counting above `limit`. False when a node is its own
// descendant, or (with `too_deep`) when a chain of nodes is deeper than
// FOREIGN_NODE_DEPTH.
bool count_instances(const NodeGraph& g, uint64_t limit, uint64_t& total, bool& too_deep) {
    const size_t n = g.children.size();
    // 0 unseen, 1 on the path, 2 done; below[i] the instances of i's subtree.
    std::vector<uint8_t> state(n, 0);
    std::vector<uint64_t> below(n, 0);
    std::vector<std::pair<uint32_t, size_t>> path;  // node, next child
    auto subtree = [&](uint32_t root) {
        if (root >= n) return true;  // the library refuses a missing node
        if (state[root] == 0) {
            state[root] = 1;
            path.push_back({root, 0});
        }
        while (!path.empty()) {
            auto& [node, next] = path.back();
            if (next < g.children[node].size()) {
                const uint32_t c = g.children[node][next++];
                if (c >= n) continue;
                if (state[c] == 1) return false;
                if (state[c] == 0) {
                    if (path.size() >= FOREIGN_NODE_DEPTH) {
                        too_deep = true;
                        return false;
                    }
                    state[c] = 1;
                    path.push_back({c, 0});
                }
                continue;
            }
            uint64_t sum = 1;
            for (uint32_t c : g.children[node]) {
                if (c < n) sum = std::min(sum + below[c], limit + 1);
            }
            below[node] = sum;
            state[node] = 2;
            path.pop_back();
        }
        return true;
    };
    // A ring anywhere is refused, reached from a scene or not.
    for (uint32_t i = 0; i < n; ++i) {
        if (!subtree(i)) return false;
    }
    std::vector<uint32_t> roots = g.roots;
    if (!g.has_scenes) {
        // Without scenes every node that is nobody's child is a root.
        std::vector<uint8_t> is_child(n, 0);
        for (const auto& list : g.children) {
            for (uint32_t c : list) {
                if (c < n) is_child[c] = 1;
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (!is_child[i]) roots.push_back(i);
        }
    }
    total = 0;
    for (uint32_t r : roots) {
        if (r < n) total = std::min(total + below[r], limit + 1);
    }
    return true;
}

std::string gltf_json_refusal(std::string_view json, const ForeignLimits& limits) {
    NodeGraph g;
    std::string reason = walk_gltf_json(json, g);
    if (!reason.empty()) return reason;
    uint64_t total = 0;
    bool too_deep = false;
    if (!count_instances(g, limits.node_instances, total, too_deep))
        return too_deep ? "the node tree is too deep" : "a node contains itself";
    if (total > limits.node_instances)
        return "too large: more than " + std::to_string(limits.node_instances) + " node instances";
    return {};
}

std::string glb_refusal(std::span<const uint8_t> b, uint64_t file_size,
                        const ForeignLimits& limits) {
    const std::string short_file = "the file is shorter than its header says";
    if (b.size() < 20) return short_file;
    const uint64_t length = le32(b, 8);
    if (length > file_size || length > b.size()) return short_file;
    if (le32(b, 4) != 2) return {};  // the first version: left to the library
    const uint64_t json_length = le32(b, 12);
    if (20 + json_length > length) return short_file;
    if (le32(b, 16) != 0x4E4F534Au) return {};  // not "JSON": the library refuses it
    for (uint64_t at = 12; at + 8 <= length; at += 8 + uint64_t(le32(b, at))) {
        if (at + 8 + uint64_t(le32(b, at)) > length) return short_file;
    }
    const std::string_view json(reinterpret_cast<const char*>(b.data()) + 20, json_length);
    return gltf_json_refusal(json, limits);
}

}  // namespace

bool foreign_checks_need_whole_file(std::span<const uint8_t> head, std::string_view extension) {
    return is_zip(head) || is_glb(head) || extension == ".gltf";
}

ClaimedCounts claimed_counts(std::span<const uint8_t> head) {
    if (is_ply(head)) return read_ply_header(head).claimed;
    if (is_off(head)) return off_counts(head);
    if (is_x_text(head)) return x_counts(head);
    return {};
}

std::string foreign_file_refusal(std::span<const uint8_t> bytes, uint64_t file_size,
                                 std::string_view extension, const ForeignLimits& limits) {
    if (is_ply(bytes)) return ply_refusal(bytes, file_size, limits);
    if (is_off(bytes) || is_x_text(bytes))
        return claims_refusal(claimed_counts(bytes), file_size, limits);
    if (is_zip(bytes)) return zip_refusal(bytes, limits);
    if (is_glb(bytes)) return glb_refusal(bytes, file_size, limits);
    if (extension == ".gltf")
        return gltf_json_refusal(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits);
    return {};
}

}  // namespace quelmar
