// tests/skeleton/timeline_test.cpp: curves and key search against numpy, every value kind x
// blend x direction x alpha against a python3 model of the apply rules, events, attachments,
// draw orders and the named edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/timeline.h"
#include "tests/skeleton/definition_builder.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"

namespace {

// Nine significant digits are enough for a float to survive the trip through text, so python works
// on exactly the values the C++ code used. An empty vector becomes "[]". Values must be finite,
// because a streamed infinity or NaN is not valid JSON.
std::string json_floats(const std::vector<float>& values)
{
    std::ostringstream out;
    out.precision(9);
    out << '[';
    for (size_t i = 0; i < values.size(); i++)
        out << (i ? "," : "") << values[i];
    out << ']';
    return out.str();
}

// Writes the cases to a file in a temporary directory and passes its path as the only argument,
// either to a script (is_script true) or to inline code. Each line of output becomes one row of
// numbers. The checks in here are EXPECTs, so a failed run still returns whatever was parsed;
// callers must therefore assert the row count before they index the rows.
std::vector<std::vector<double>> run_python(const std::string& code_or_script, bool is_script, const std::string& json)
{
    const std::string dir = make_temp_dir("skeleton-timeline");
    EXPECT_TRUE(write_file_bytes(dir + "/cases.json", json.data(), json.size()));
    std::string text;
    bool ok = is_script ? python_run(code_or_script, {dir + "/cases.json"}, text)
                        : python_run_code(code_or_script, {dir + "/cases.json"}, text);
    EXPECT_TRUE(ok);
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<double> row;
        std::istringstream values(line);
        // The word "empty" stands for a slot without deform vertices and is carried as NaN, which
        // the comparison treats as a value of its own. Any other word that is not a number makes
        // std::stod throw.
        for (std::string v; values >> v;)
            row.push_back(v == "empty" ? std::numeric_limits<double>::quiet_NaN() : std::stod(v));
        // A blank output line still adds an empty row, which keeps row numbers in step with case
        // numbers.
        rows.push_back(row);
    }
    return rows;
}

// Curve segments and key searches share one JSON array and one python run. The 40 segments are
// written first, so output rows 0 to 39 belong to them and rows 40 to 79 to the searches; changing
// either count means changing the offsets in the checks below.
TEST(TimelineCurves, BezierPercentAndKeySearchEqualNumpy)
{
    std::mt19937 rng(55);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // A segment lies between two neighbouring keys, so 41 keys give the 40 segments filled here.
    // The keys themselves stay unset, since only curves are read.
    ValueTimeline* t = value_timeline_create(TIMELINE_ROTATE, 41);
    std::string json = "[";
    std::vector<std::vector<float>> samples, percents, inputs;
    for (int s = 0; s < 40; s++) {
        // The x of both control points stays within 0 to 1, which makes x rise steadily along the
        // curve; np.interp needs rising x values to give a meaningful answer. The y values may
        // leave that range, so curves that overshoot are covered too.
        const float c[4] = {uniform(0, 1), uniform(-1, 2), uniform(0, 1), uniform(-1, 2)};
        curve_timeline_set_curve(t, s, c[0], c[1], c[2], c[3]);
        // The first float of a segment's block is skipped, and the floats after it are the x, y
        // samples compared with python.
        samples.emplace_back(t->curves + s * CURVE_SEGMENT_FLOATS + 1, t->curves + (s + 1) * CURVE_SEGMENT_FLOATS);
        std::vector<float> in, out;
        for (int k = 0; k < 12; k++) {
            // The first four inputs are fixed: one below the range, one above it and both ends.
            // The model clips its inputs to 0..1, so -0.5 must give the same percent as 0, and 1.5
            // the same as 1.
            float p = k == 0 ? -0.5f : (k == 1 ? 1.5f : (k == 2 ? 0.0f : (k == 3 ? 1.0f : uniform(0, 1))));
            in.push_back(p);
            out.push_back(curve_timeline_get_curve_percent(t, s, p));
        }
        inputs.push_back(in);
        percents.push_back(out);
        json += std::string(s ? "," : "") + "{\"c\":" + json_floats({c[0], c[1], c[2], c[3]}) + ",\"p\":" + json_floats(in) + "}";
    }
    // Key search over sorted key times (with repeats) for targets within them.
    std::vector<std::vector<float>> times;
    // Each pair holds the target and the index the search returned for it.
    std::vector<std::pair<float, int32_t>> searches;
    for (int k = 0; k < 40; k++) {
        std::vector<float> frames;
        float time = uniform(-1, 1);
        const int count = 2 + static_cast<int>(rng() % 9);
        for (int i = 0; i < count; i++) {
            frames.push_back(time);
            // One time in four the clock does not advance, so the next key repeats the same time.
            if (rng() % 4)
                time += uniform(0.01f, 1);
        }
        // If no step advanced the clock, first and last key are equal and no target fits between
        // them. Moving the last key up by 1 opens a range again and keeps the keys sorted.
        if (frames.back() == frames.front())
            frames.back() += 1;
        // The upper bound is the largest float below the last key, so a key later than the target
        // exists and the expected index stays within the array.
        const float target = uniform(frames.front(), std::nextafter(frames.back(), -1e9f));
        // With a stride of 1 the result is the index of the first key strictly after the target,
        // the same as searchsorted with side="right". For keys 0, 1, 1, 2 and target 1 that is 3,
        // past both repeats.
        searches.push_back({target, timeline_key_search(frames.data(), count, target, 1)});
        times.push_back(frames);
        json += ",{\"keys\":" + json_floats(frames) + ",\"target\":" + json_floats({target}) + "}";
    }
    json += "]";
    // The model evaluates the cubic from (0,0) to (1,1) at t = 0.1 to 0.9, adds the two end points
    // and interpolates linearly between those eleven points. It must not solve the exact curve,
    // because the percents under test come from the same coarse samples. Search targets are cast
    // to float32 so that ties with a key fall the same way as in C++.
    const char* code = R"PY(
import json, sys
import numpy as np
for c in json.load(open(sys.argv[1])):
    if "keys" in c:
        print(int(np.searchsorted(np.array(c["keys"], dtype=np.float32), np.float32(c["target"][0]), side="right")))
        continue
    cx1, cy1, cx2, cy2 = c["c"]
    t = np.arange(1, 10) / 10.0
    u = 1 - t
    x = 3 * u * u * t * cx1 + 3 * u * t * t * cx2 + t ** 3
    y = 3 * u * u * t * cy1 + 3 * u * t * t * cy2 + t ** 3
    xs, ys = np.concatenate([[0], x, [1]]), np.concatenate([[0], y, [1]])
    p = np.clip(np.array(c["p"]), 0, 1)
    print(" ".join(repr(float(v)) for v in np.ravel(np.column_stack([x, y]))) + " " +
          " ".join(repr(float(v)) for v in np.interp(p, xs, ys)))
)PY";
    auto rows = run_python(code, false, json);
    // An assertion, because the loops below index the rows without further checks.
    ASSERT_EQ(rows.size(), 80u);
    for (size_t s = 0; s < 40; s++) {
        // Nine x, y pairs followed by the twelve percents, in the order the python code prints
        // them.
        ASSERT_EQ(rows[s].size(), 18u + 12u);
        for (size_t i = 0; i < 18; i++)
            EXPECT_NEAR(samples[s][i], rows[s][i], 1e-5) << "segment " << s << " sample " << i;
        for (size_t i = 0; i < 12; i++)
            EXPECT_NEAR(percents[s][i], rows[s][18 + i], 1e-5) << "segment " << s << " percent at " << inputs[s][i];
    }
    for (size_t k = 0; k < 40; k++)
        EXPECT_EQ(searches[k].second, static_cast<int32_t>(rows[40 + k][0])) << "search " << k;
    timeline_dispose(t);
}

// A skeleton with one of everything a timeline can key.
struct Stage {
    // The stage owns the definition and the skeleton. The two mesh pointers are shortcuts to
    // attachments that were handed to the default skin, so the destructor does not release them
    // separately.
    SkeletonDefinition* d;
    Skeleton* s;
    MeshAttachment* plain;
    MeshAttachment* weighted;
    Stage()
    {
        // Bone 1 is a child of bone 0, and both have rotation 0 and scale 1 in the setup pose.
        // Tests that expect exact numbers rely on these values.
        d = definition_with_bones({{-1, INHERIT_NORMAL, 0, 0, 0, 1, 1, 0, 0}, {0, INHERIT_NORMAL, 0, 0, 0, 1, 1, 0, 0}});
        SlotDefinition* slot = add_slot(d, 0, "plain");
        // Only slot 0 gets a dark colour. Slots 1 and 2 go without, and a two-colour timeline is
        // later aimed at slot 1 to cover that case.
        slot->dark_color = rgba_color_create();
        rgba_color_set(slot->dark_color, 0, 0, 0, 1);
        add_slot(d, 1);
        add_slot(d, 1);
        Skin* skin = add_skin(d, "default");
        d->default_skin = skin;
        plain = mesh_attachment_create("plain");
        // Six floats here match the frame length of 6 that the tests pass to
        // deform_timeline_create. The count has to be set by hand next to the array.
        plain->vertices = RT_CALLOC(6, float);
        plain->vertices_count = 6;
        weighted = mesh_attachment_create("weighted");
        weighted->bones = RT_CALLOC(6, int32_t);
        weighted->bones_count = 6;
        weighted->vertices = RT_CALLOC(9, float);
        weighted->vertices_count = 9;
        skin_add(skin, 0, "plain", plain);
        skin_add(skin, 0, "weighted", weighted);
        // Slot 1 can find "hat" and "cap" by name. The attachment test also keys the name
        // "missing", so nothing may be added under it.
        skin_add(skin, 1, "hat", region_attachment_create("hat"));
        skin_add(skin, 1, "cap", region_attachment_create("cap"));
        auto* ik = ik_constraint_definition_create("ik");
        ik->target = d->bones[0];
        // One constraint of each sort is added, so each has index 0; this is the target index the
        // value tests use for them.
        list_append(ik->bones, ik->bones_count, d->bones[1]);
        list_append(d->ik_constraints, d->ik_constraints_count, ik);
        list_append(d->transform_constraints, d->transform_constraints_count, transform_constraint_definition_create("tc"));
        list_append(d->path_constraints, d->path_constraints_count, path_constraint_definition_create("pc"));
        // The skeleton is built last, once bones, slots, skin and constraints are in the
        // definition.
        s = skeleton_create(d);
    }
    ~Stage()
    {
        // The skeleton goes first because its bones, slots and constraints point into the
        // definition.
        skeleton_destroy(s);
        skeleton_definition_destroy(d);
    }

    // The keyed state of a kind: current values (current = true) or setup values.
    std::vector<float*> fields(TimelineKind kind, bool current)
    {
        // The result is a list of pointers, so a test can write a starting state and read the
        // result back through the same call. Setup and current lists of a kind have the same
        // length and order. For IK only the mix is listed, because bend direction, compress and
        // stretch are not reached through float pointers; callers add them. Kinds without a case,
        // such as deform, give an empty list.
        Bone* bone = s->bones[1];
        BoneDefinition* bd = bone->definition;
        Slot* slot = s->slots[0];
        SlotDefinition* sd = slot->definition;
        IkConstraint* ik = s->ik_constraints[0];
        TransformConstraint* tc = s->transform_constraints[0];
        PathConstraint* pc = s->path_constraints[0];
        auto colour = [](RgbaColor* c) { return std::vector<float*>{&c->r, &c->g, &c->b, &c->a}; };
        switch (kind) {
        case TIMELINE_ROTATE: return {current ? &bone->rotation : &bd->rotation};
        case TIMELINE_TRANSLATE: return current ? std::vector<float*>{&bone->x, &bone->y} : std::vector<float*>{&bd->x, &bd->y};
        case TIMELINE_SCALE:
            return current ? std::vector<float*>{&bone->scale_x, &bone->scale_y} : std::vector<float*>{&bd->scale_x, &bd->scale_y};
        case TIMELINE_SHEAR:
            return current ? std::vector<float*>{&bone->shear_x, &bone->shear_y} : std::vector<float*>{&bd->shear_x, &bd->shear_y};
        case TIMELINE_COLOR: return colour(current ? &slot->color : &sd->color);
        case TIMELINE_TWO_COLOR: {
            // Light r, g, b, a come first, then dark r, g, b, a. That is eight fields although a
            // key carries only seven values, so the test also sees what happens to the dark alpha.
            auto light = colour(current ? &slot->color : &sd->color);
            auto dark = colour(current ? slot->dark_color : sd->dark_color);
            light.insert(light.end(), dark.begin(), dark.end());
            return light;
        }
        case TIMELINE_TRANSFORM: {
            TransformConstraintDefinition* t = tc->definition;
            return current ? std::vector<float*>{&tc->rotate_mix, &tc->translate_mix, &tc->scale_mix, &tc->shear_mix}
                           : std::vector<float*>{&t->rotate_mix, &t->translate_mix, &t->scale_mix, &t->shear_mix};
        }
        case TIMELINE_PATH_POSITION: return {current ? &pc->position : &pc->definition->position};
        case TIMELINE_PATH_SPACING: return {current ? &pc->spacing : &pc->definition->spacing};
        case TIMELINE_PATH_MIX:
            return current ? std::vector<float*>{&pc->rotate_mix, &pc->translate_mix}
                           : std::vector<float*>{&pc->definition->rotate_mix, &pc->definition->translate_mix};
        case TIMELINE_IK: return {current ? &ik->mix : &ik->definition->mix};
        default: return {};
        }
    }
};

// Keeps a result until the single python run at the end of the test, along with the kind needed to
// label a mismatch.
struct ValueCase {
    TimelineKind kind;
    int weighted;
    std::vector<double> got;
};

// The loops make 12 kinds x 4 blends x 2 directions x 3 alphas x 3 places x 4 variants = 3456
// cases. One stage serves them all, so each case must rewrite the setup and current values it
// depends on before it applies the timeline. Python runs once at the end, because starting it per
// case would be far too slow.
TEST(TimelineApply, EveryKindBlendDirectionAndAlphaEqualPythonModel)
{
    const TimelineKind kinds[] = {TIMELINE_ROTATE, TIMELINE_TRANSLATE, TIMELINE_SCALE,     TIMELINE_SHEAR,
                                  TIMELINE_COLOR,  TIMELINE_TWO_COLOR, TIMELINE_IK,        TIMELINE_TRANSFORM,
                                  TIMELINE_PATH_POSITION, TIMELINE_PATH_SPACING, TIMELINE_PATH_MIX, TIMELINE_DEFORM};
    std::mt19937 rng(55);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    Stage stage;
    Skeleton* s = stage.s;
    std::vector<ValueCase> cases;
    std::string json = "[";
    for (TimelineKind kind : kinds)
        for (int blend = 0; blend < 4; blend++)
            for (int direction = 0; direction < 2; direction++)
                for (float alpha : {1.0f, 0.5f, 0.2f})
                    for (int place = 0; place < 3; place++)
                        for (int variant = 0; variant < 4; variant++) {
            // Colour keys are drawn from -0.2 to 1.2, so some lie outside the 0 to 1 range and the
            // treatment of such values is compared as well. Setup and current colours stay inside
            // it.
            const bool colour = kind == TIMELINE_COLOR || kind == TIMELINE_TWO_COLOR;
            auto value = [&](float lo, float hi) { return colour ? uniform(-0.2f, 1.2f) : uniform(lo, hi); };
            // Even variants use two keys and odd ones three. For deform, variants 2 and 3 also
            // switch to the weighted mesh, so both meshes meet both key counts.
            const int keys = 2 + variant % 2;
            std::vector<float> times = {0.5f, 1.25f, 2.0f};
            times.resize(size_t(keys));
            // Place 0 lies before the first key at 0.5, place 1 between the first and last key,
            // and place 2 at or after the last. In place 2, variant 3 multiplies the random part
            // by 0; it has three keys, so the time is exactly 2.0, on the last key.
            const float time = place == 0 ? uniform(-1, 0.49f)
                                          : (place == 1 ? uniform(0.5f, times.back() - 0.01f) : times.back() + uniform(0, 1) * (variant == 3 ? 0 : 1));
            std::string frames_json, curves_json;
            std::vector<float> setup, current;
            AnimationTimeline* timeline;
            CurveTimeline* curves;
            int weighted = 0, deform_count = 0;
            if (kind == TIMELINE_DEFORM) {
                weighted = variant >= 2;
                DeformTimeline* t = deform_timeline_create(keys, 6);
                t->slot_index = 0;
                t->attachment = weighted ? static_cast<VertexAttachment*>(stage.weighted) : stage.plain;
                // The timeline acts only on a slot that shows its attachment, so this must precede
                // the apply. It also comes before the deform fields are filled, so that they hold
                // this case's values whatever attaching does to them.
                slot_set_attachment(s->slots[0], t->attachment);
                for (int k = 0; k < keys; k++) {
                    std::vector<float> v;
                    for (int i = 0; i < 6; i++)
                        v.push_back(uniform(-5, 5));
                    deform_timeline_set_key(t, k, times[size_t(k)], v.data());
                    std::vector<float> row = {times[size_t(k)]};
                    row.insert(row.end(), v.begin(), v.end());
                    frames_json += std::string(k ? "," : "") + json_floats(row);
                }
                // These are the setup vertices sent to the model. They are sent for weighted cases
                // too, where the weighted flag tells the model which mesh the slot shows.
                for (int i = 0; i < 6; i++)
                    stage.plain->vertices[i] = uniform(-5, 5);
                setup.assign(stage.plain->vertices, stage.plain->vertices + 6);
                Slot* slot = s->slots[0];
                // About one case in three starts with a count of 0, a slot that has no deform yet.
                // The buffer is still filled with random numbers, so reading it despite the count
                // would show up as a mismatch.
                deform_count = rng() % 3 ? 6 : 0;
                // The slot owns its buffer, so the one from the previous case is freed before a
                // new one of known capacity takes its place.
                runtime_free(slot->deform);
                slot->deform = RT_CALLOC(6, float);
                slot->deform_capacity = 6;
                slot->deform_count = deform_count;
                for (int i = 0; i < 6; i++)
                    current.push_back(slot->deform[i] = uniform(-5, 5));
                timeline = t;
                curves = t;
            } else {
                ValueTimeline* t = value_timeline_create(kind, keys);
                // Bone kinds aim at bone 1 and the others at index 0. This has to agree with the
                // objects that fields() returns, or the test would read back something the
                // timeline never touched.
                t->target_index = kind == TIMELINE_ROTATE || kind == TIMELINE_TRANSLATE || kind == TIMELINE_SCALE ||
                                          kind == TIMELINE_SHEAR
                                      ? 1
                                      : 0;
                // One entry is the key time plus its values, hence the minus one.
                const int values = timeline_entries(kind) - 1;
                for (int k = 0; k < keys; k++) {
                    std::vector<float> v;
                    for (int i = 0; i < values; i++)
                        v.push_back(value(-400, 400));
                    // Scales get either sign and a size of at least 0.2. Signs matter to scale
                    // blending, and staying away from zero keeps the sign well defined.
                    if (kind == TIMELINE_SCALE)
                        for (float& x : v)
                            x = (rng() % 3 ? 1 : -1) * uniform(0.2f, 3);
                    // An IK key is mix, bend direction of 1 or -1, then compress and stretch as 0
                    // or 1. These replace the random values drawn above.
                    if (kind == TIMELINE_IK) {
                        v = {uniform(0, 1), rng() % 2 ? 1.0f : -1.0f, float(rng() % 2), float(rng() % 2)};
                    }
                    value_timeline_set_key(t, k, times[size_t(k)], v.data());
                    std::vector<float> row = {times[size_t(k)]};
                    row.insert(row.end(), v.begin(), v.end());
                    frames_json += std::string(k ? "," : "") + json_floats(row);
                }
                // Each value is written into the definition and recorded for the model in one
                // expression, so the two cannot drift apart.
                for (float* f : stage.fields(kind, false))
                    setup.push_back(*f = colour ? uniform(0, 1) : (kind == TIMELINE_SCALE ? (rng() % 3 ? 1 : -1) * uniform(0.2f, 3) : uniform(-180, 180)));
                for (float* f : stage.fields(kind, true))
                    current.push_back(*f = colour ? uniform(0, 1) : (kind == TIMELINE_SCALE ? (rng() % 4 ? 1 : -1) * uniform(0.2f, 3) : uniform(-180, 180)));
                // The three IK settings outside fields() are appended as bend direction, compress,
                // stretch. The same order is used for setup, current and the result read after the
                // apply.
                if (kind == TIMELINE_IK) {
                    IkConstraint* ik = s->ik_constraints[0];
                    ik->definition->bend_direction = rng() % 2 ? 1 : -1;
                    ik->definition->compress = rng() % 2;
                    ik->definition->stretch = rng() % 2;
                    ik->bend_direction = rng() % 2 ? 1 : -1;
                    ik->compress = rng() % 2;
                    ik->stretch = rng() % 2;
                    setup.insert(setup.end(), {float(ik->definition->bend_direction), float(ik->definition->compress),
                                               float(ik->definition->stretch)});
                    current.insert(current.end(), {float(ik->bend_direction), float(ik->compress), float(ik->stretch)});
                }
                timeline = t;
                curves = t;
            }
            // The last key starts no segment, so there is one curve fewer than keys. Type 0 leaves
            // the segment as created, 1 makes it stepped and 2 sets a Bezier curve. The control
            // points are drawn and sent for each type, so a curve row has five numbers whichever
            // type it is.
            for (int k = 0; k + 1 < keys; k++) {
                const int type = static_cast<int>(rng() % 3);
                const float c[4] = {uniform(0, 1), uniform(-0.5f, 1.5f), uniform(0, 1), uniform(-0.5f, 1.5f)};
                if (type == 1)
                    curve_timeline_set_stepped(curves, k);
                else if (type == 2)
                    curve_timeline_set_curve(curves, k, c[0], c[1], c[2], c[3]);
                curves_json += std::string(k ? "," : "") + json_floats({float(type), c[0], c[1], c[2], c[3]});
            }

            timeline_apply(timeline, s, -1, time, nullptr, alpha, static_cast<MixBlend>(blend),
                           static_cast<MixDirection>(direction));

            std::vector<double> got;
            if (kind == TIMELINE_DEFORM) {
                // A count of 0 is recorded as a single NaN, the counterpart of the model's
                // "empty". An empty slot thus differs from a slot with six zeros.
                const Slot* slot = s->slots[0];
                if (slot->deform_count == 0)
                    got.push_back(std::numeric_limits<double>::quiet_NaN());
                else
                    got.assign(slot->deform, slot->deform + slot->deform_count);
            } else {
                for (float* f : stage.fields(kind, true))
                    got.push_back(*f);
                if (kind == TIMELINE_IK) {
                    const IkConstraint* ik = s->ik_constraints[0];
                    got.insert(got.end(), {double(ik->bend_direction), double(ik->compress), double(ik->stretch)});
                }
            }
            cases.push_back({kind, weighted, got});
            std::ostringstream c;
            c.precision(9);
            // The case has already been stored, so a size above 1 means that an earlier object
            // needs a separating comma. The enums are streamed as their numbers.
            c << (cases.size() > 1 ? "," : "") << "{\"kind\":" << kind << ",\"frames\":[" << frames_json
              << "],\"curves\":[" << curves_json << "],\"setup\":" << json_floats(setup)
              << ",\"current\":" << json_floats(current) << ",\"time\":" << time << ",\"alpha\":" << alpha
              << ",\"blend\":" << blend << ",\"direction\":" << direction << ",\"weighted\":" << weighted
              << ",\"deform_count\":" << deform_count << "}";
            json += c.str();
            timeline_dispose(timeline);
        }
    json += "]";
    auto rows = run_python(source_path("tests/skeleton/fixtures/timeline_model.py"), true, json);
    // Results and rows are matched by position only, so a missing or extra row must stop the test
    // here.
    ASSERT_EQ(rows.size(), cases.size());
    int bad = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const auto& got = cases[i].got;
        const auto& want = rows[i];
        bool same = got.size() == want.size();
        // Differing lengths already count as a mismatch, and the loop stops at the first differing
        // value. NaN never compares equal to itself, so it is tested apart: both sides must be
        // NaN.
        for (size_t k = 0; same && k < got.size(); k++) {
            if (std::isnan(want[k]) || std::isnan(got[k]))
                same = std::isnan(want[k]) && std::isnan(got[k]);
            else
                same = std::fabs(got[k] - want[k]) <= 1e-4 * std::max(1.0, std::fabs(want[k]));
        }
        // Only the first ten mismatches are printed, but the counter goes on, so the final check
        // reports how many there were.
        if (!same && ++bad <= 10) {
            std::ostringstream g, w;
            for (double v : got)
                g << v << ' ';
            for (double v : want)
                w << v << ' ';
            ADD_FAILURE() << "case " << i << " kind " << cases[i].kind << ": got " << g.str() << " want " << w.str();
        }
    }
    EXPECT_EQ(bad, 0);
    // Guards against loops that were cut down by mistake, which would otherwise let the test pass
    // on few cases.
    EXPECT_GT(cases.size(), 2000u);
}


// Fires an event timeline with keys at the given times and returns the fired times.
std::vector<float> fired_times(const std::vector<float>& keys, float last_time, float time)
{
    // The timeline gets a null skeleton, since events are only added to the list. A call builds
    // its own timeline, so table rows cannot affect each other.
    EventTimeline* t = event_timeline_create(static_cast<int32_t>(keys.size()));
    EventDefinition* definition = event_definition_create("e");
    for (size_t i = 0; i < keys.size(); i++)
        event_timeline_set_key(t, static_cast<int32_t>(i), event_create(keys[i], definition));
    // Starting with capacity 0 makes the list grow from the first event on.
    FiredEvents* fired = grow_array_create<Event*>(0);
    timeline_apply(t, nullptr, last_time, time, fired, 1, BLEND_SETUP, DIRECTION_IN);
    // The fired list holds pointers to events that belong to the timeline. Their times are copied
    // out before the timeline is disposed, and the definition goes after it because the events
    // refer to it.
    std::vector<float> out;
    for (int32_t i = 0; i < fired->size; i++)
        out.push_back(fired->items[i]->time);
    grow_array_dispose(fired);
    timeline_dispose(t);
    event_definition_destroy(definition);
    return out;
}

TEST(TimelineEvents, FiringTable)
{
    // The time 0.5 appears twice, so the table can check that equal keys fire together and in
    // order.
    const std::vector<float> keys = {0, 0.5f, 0.5f, 1, 2};
    // An event fires when its time is after last_time and not after time. From 0.5 to 1 only the
    // key at 1 fires, while 0.25 to 0.5 fires both keys at 0.5. A last_time greater than time
    // means a loop: first the keys after last_time up to the end, then those from the start up to
    // time, so 1.5 to 0.25 gives 2, then 0.
    const struct {
        const char* name;
        float last_time, time;
        std::vector<float> fired;
    } table[] = {
        {"first apply from before the start", -1, 0.5f, {0, 0.5f, 0.5f}},
        {"an event at last time is not fired again", 0.5f, 1, {1}},
        {"two events at one time both fire", 0.25f, 0.5f, {0.5f, 0.5f}},
        {"time exactly on a key fires it", 1.5f, 2, {2}},
        {"nothing between keys", 1.1f, 1.9f, {}},
        {"last time at the last key", 2, 3, {}},
        {"time before the first key", -2, -1, {}},
        {"a loop fires the late keys, then the early ones", 1.5f, 0.25f, {2, 0}},
        {"a loop from past the end", 2.5f, 0.6f, {0, 0.5f, 0.5f}},
    };
    for (const auto& c : table)
        EXPECT_EQ(fired_times(keys, c.last_time, c.time), c.fired) << c.name;

    // More events in one apply than any fixed list would hold.
    std::vector<float> many;
    // The times run from 0 to 0.299, all inside the applied span of -1 to 1.
    for (int i = 0; i < 300; i++)
        many.push_back(0.001f * static_cast<float>(i));
    EXPECT_EQ(fired_times(many, -1, 1).size(), 300u);
    EXPECT_TRUE(fired_times({}, -1, 1).empty()) << "no keys: nothing";
    // No list: nothing fires and nothing breaks.
    EventTimeline* t = event_timeline_create(1);
    event_timeline_set_key(t, 0, event_create(0, nullptr));
    timeline_apply(t, nullptr, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
    // An event timeline has no target, so its id is the kind alone in the upper bits.
    EXPECT_EQ(timeline_property_id(t), TIMELINE_EVENT << 24);
    timeline_dispose(t);
}

TEST(TimelineApply, AttachmentsAndDrawOrderTable)
{
    Stage stage;
    Skeleton* s = stage.s;
    Slot* slot = s->slots[1];
    Attachment* hat = skeleton_get_attachment(s, 1, "hat");
    Attachment* cap = skeleton_get_attachment(s, 1, "cap");
    // Makes "cap" the setup attachment of the slot. The rows that fall back to the setup pose
    // expect it, so the starting attachment there is "hat" to make the change visible.
    slot_definition_set_attachment_name(slot->definition, "cap");
    // The name is "hat" from time 1, no attachment from 2, and from 3 a name that slot 1 has no
    // attachment for, which also ends in null.
    AttachmentTimeline* at = attachment_timeline_create(3);
    at->slot_index = 1;
    attachment_timeline_set_key(at, 0, 1, "hat");
    attachment_timeline_set_key(at, 1, 2, nullptr);
    attachment_timeline_set_key(at, 2, 3, "missing");
    // Before the first key the blend decides: BLEND_FIRST restores the setup attachment,
    // BLEND_REPLACE leaves the slot alone. From the first key on, the key's name is used, except
    // when a setup blend is mixing out, which restores the setup attachment instead.
    const struct {
        float time;
        MixBlend blend;
        MixDirection direction;
        Attachment* before;
        Attachment* after;
    } attachments[] = {
        {1.5f, BLEND_SETUP, DIRECTION_OUT, hat, cap},   // out of a setup mix: the setup attachment
        {1.5f, BLEND_REPLACE, DIRECTION_OUT, cap, hat}, // the key at or before time
        {0.5f, BLEND_FIRST, DIRECTION_IN, hat, cap},    // before the first key
        {0.5f, BLEND_REPLACE, DIRECTION_IN, hat, hat},  // before the first key: nothing
        {2.5f, BLEND_SETUP, DIRECTION_IN, hat, nullptr},
        {9, BLEND_ADD, DIRECTION_IN, hat, nullptr},     // past the last key, an unknown name
        {1, BLEND_ADD, DIRECTION_IN, cap, hat},         // exactly on a key
    };
    for (const auto& c : attachments) {
        // Each row sets its own start, because the row before it changed the slot.
        slot_set_attachment(slot, c.before);
        timeline_apply(at, s, -1, c.time, nullptr, 1, c.blend, c.direction);
        EXPECT_EQ(slot->attachment, c.after) << c.time << " " << c.blend << " " << c.direction;
    }
    // The slot index is added to the shifted kind, so timelines for different slots get different
    // ids.
    EXPECT_EQ(timeline_property_id(at), (TIMELINE_ATTACHMENT << 24) + 1);
    timeline_dispose(at);

    DrawOrderTimeline* dt = draw_order_timeline_create(2, 3);
    const int32_t reversed[3] = {2, 1, 0};
    draw_order_timeline_set_key(dt, 0, 1, reversed);
    // A null order means the setup order, so this key undoes the reversal made by the first one.
    draw_order_timeline_set_key(dt, 1, 2, nullptr);
    // The expectations follow the attachment table. At 1.5 the reversed key applies, unless a
    // setup blend is mixing out; at 2.5 the null key restores the setup order; at 0.5 BLEND_FIRST
    // restores it and BLEND_ADD leaves the order as it was.
    const struct {
        float time;
        MixBlend blend;
        MixDirection direction;
        bool start_reversed, end_reversed;
    } orders[] = {
        {1.5f, BLEND_REPLACE, DIRECTION_IN, false, true}, {1.5f, BLEND_SETUP, DIRECTION_OUT, true, false},
        {2.5f, BLEND_REPLACE, DIRECTION_IN, true, false}, {0.5f, BLEND_FIRST, DIRECTION_IN, true, false},
        {0.5f, BLEND_ADD, DIRECTION_IN, true, true},
    };
    for (const auto& c : orders) {
        // With three slots, 2 - i gives slots 2, 1, 0, the same order as the reversed key.
        for (int i = 0; i < 3; i++)
            s->draw_order[i] = s->slots[c.start_reversed ? 2 - i : i];
        timeline_apply(dt, s, -1, c.time, nullptr, 1, c.blend, c.direction);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(s->draw_order[i], s->slots[c.end_reversed ? 2 - i : i]) << c.time << " " << c.blend;
    }
    EXPECT_EQ(timeline_property_id(dt), TIMELINE_DRAW_ORDER << 24);
    timeline_dispose(dt);
}

TEST(TimelineApply, NamedCases)
{
    Stage stage;
    Skeleton* s = stage.s;
    Bone* bone = s->bones[1];

    // 170 to -170 degrees turns through 180.
    ValueTimeline* rotate = value_timeline_create(TIMELINE_ROTATE, 2);
    rotate->target_index = 1;
    rotate_timeline_set_key(rotate, 0, 0, 170);
    rotate_timeline_set_key(rotate, 1, 1, -170);
    timeline_apply(rotate, s, -1, 0.5f, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
    // The short way from 170 to -170 is +20 degrees, so halfway is 180. That angle may come out as
    // 180 or -180, hence the absolute value.
    EXPECT_NEAR(std::fabs(bone->rotation), 180, 1e-4f);
    timeline_apply(rotate, s, -1, 0.25f, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
    // A quarter of the way is 170 + 20 x 0.25 = 175. Interpolating the raw numbers would give 85
    // instead.
    EXPECT_NEAR(bone->rotation, 175, 1e-4f);
    // The id equals the bone index, so the rotate kind itself contributes 0.
    EXPECT_EQ(timeline_property_id(rotate), 1);

    // Curve percents.
    curve_timeline_set_stepped(rotate, 0);
    // A stepped segment holds the first key's value right up to the next key.
    for (float p : {0.0f, 0.3f, 0.99f})
        EXPECT_EQ(curve_timeline_get_curve_percent(rotate, 0, p), 0);
    curve_timeline_set_linear(rotate, 0);
    EXPECT_EQ(curve_timeline_get_curve_percent(rotate, 0, 0.25f), 0.25f);
    // Control points on the diagonal make the curve the straight line y = x, so the percent must
    // equal the input apart from rounding.
    curve_timeline_set_curve(rotate, 0, 0.25f, 0.25f, 0.75f, 0.75f);
    for (float p : {0.05f, 0.3f, 0.5f, 0.95f})
        EXPECT_NEAR(curve_timeline_get_curve_percent(rotate, 0, p), p, 1e-5f);
    // Key search on two keys answers the second at once.
    const float two[4] = {0, 5, 1, 6};
    // With a stride of 2 the array holds two entries, (0, 5) and (1, 6). The result is the float
    // index where the later entry starts, not the number of the key.
    EXPECT_EQ(timeline_key_search(two, 4, 0.5f, 2), 2);
    // Keys and segments outside the timeline change nothing (an event given to one is freed).
    rotate_timeline_set_key(rotate, 2, 9, 9);
    rotate_timeline_set_key(rotate, -1, 9, 9);
    // Two keys have only segment 0, so segment 1 is already outside.
    curve_timeline_set_curve(rotate, 1, 0, 0, 1, 1);
    curve_timeline_set_stepped(rotate, -1);
    // Index 2 is the time of the second key, as rotate entries are two floats long. It must still
    // be 1 after the calls above.
    EXPECT_EQ(rotate->frames[2], 1);
    // Asking for a segment out of range gives the linear answer rather than reading past the
    // array.
    EXPECT_EQ(curve_timeline_get_curve_percent(rotate, 7, 0.5f), 0.5f);
    EventTimeline* one = event_timeline_create(1);
    event_timeline_set_key(one, 1, event_create(3, nullptr));
    timeline_dispose(one);
    timeline_dispose(rotate);

    // Scale at alpha 0.5 out of an animation keeps the current scale's sign.
    ValueTimeline* scale = value_timeline_create(TIMELINE_SCALE, 1);
    scale->target_index = 1;
    pair_timeline_set_key(scale, 0, 0, 3, 3);
    // The key of 3 takes the sign of the current scale before mixing. For x that is halfway from
    // -2 to -3, so -2.5; without the sign it would be halfway from -2 to 3, so 0.5.
    bone->scale_x = -2;
    bone->scale_y = 2;
    timeline_apply(scale, s, -1, 1, nullptr, 0.5f, BLEND_REPLACE, DIRECTION_OUT);
    EXPECT_FLOAT_EQ(bone->scale_x, -2.5f);
    EXPECT_FLOAT_EQ(bone->scale_y, 2.5f);
    timeline_dispose(scale);

    // Timelines without keys do nothing.
    bone->rotation = 33;
    for (TimelineKind kind : {TIMELINE_ROTATE, TIMELINE_TRANSLATE, TIMELINE_SCALE, TIMELINE_COLOR, TIMELINE_IK,
                              TIMELINE_TWO_COLOR, TIMELINE_PATH_MIX}) {
        ValueTimeline* empty = value_timeline_create(kind, 0);
        timeline_apply(empty, s, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
        timeline_dispose(empty);
    }
    DeformTimeline* no_deform = deform_timeline_create(0, 6);
    no_deform->attachment = stage.plain;
    timeline_apply(no_deform, s, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
    timeline_dispose(no_deform);
    AttachmentTimeline* no_attachment = attachment_timeline_create(0);
    timeline_apply(no_attachment, s, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_OUT);
    timeline_dispose(no_attachment);
    DrawOrderTimeline* no_order = draw_order_timeline_create(0, 3);
    timeline_apply(no_order, s, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_OUT);
    timeline_dispose(no_order);
    EXPECT_EQ(bone->rotation, 33);

    // A deform timeline acts on its attachment and on linked meshes that inherit deform only.
    DeformTimeline* deform = deform_timeline_create(1, 6);
    deform->attachment = stage.plain;
    const float offsets[6] = {1, 2, 3, 4, 5, 6};
    deform_timeline_set_key(deform, 0, 0, offsets);
    Slot* slot = s->slots[0];
    MeshAttachment* linked = mesh_attachment_create("linked");
    // The linked mesh names the plain mesh as its parent but does not inherit its deform yet, so
    // the first apply must leave the slot's deform empty.
    mesh_attachment_set_parent_mesh(linked, stage.plain);
    slot_set_attachment(slot, linked);
    timeline_apply(deform, s, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
    EXPECT_EQ(slot->deform_count, 0) << "without inherit deform";
    linked->inherit_deform = 1;
    timeline_apply(deform, s, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
    ASSERT_EQ(slot->deform_count, 6);
    // At alpha 1 the last keyed value arrives in full.
    EXPECT_EQ(slot->deform[5], 6);
    slot_set_attachment(slot, stage.weighted);
    timeline_apply(deform, s, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
    EXPECT_EQ(slot->deform_count, 0) << "another attachment";
    // A deform id also includes the attachment's id, so timelines for different meshes on one slot
    // stay distinct. The 0 is the slot index.
    EXPECT_EQ(timeline_property_id(deform), (6 << 27) + stage.plain->id + 0);
    // The linked mesh is in no skin, so the test releases it itself. The slot is cleared first so
    // that it does not keep showing a released mesh.
    slot_set_attachment(slot, nullptr);
    attachment_release(linked);
    timeline_dispose(deform);

    // A two-colour timeline on a slot without a dark colour changes only the light colour.
    ValueTimeline* two_color = value_timeline_create(TIMELINE_TWO_COLOR, 1);
    // Slot 1 was created without a dark colour. The dark part of the key must be ignored, not
    // created or written through a null pointer.
    two_color->target_index = 1;
    two_color_timeline_set_key(two_color, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1);
    timeline_apply(two_color, s, -1, 1, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
    EXPECT_EQ(s->slots[1]->color.g, 0.5f);
    EXPECT_EQ(s->slots[1]->dark_color, nullptr);
    timeline_dispose(two_color);
}

TEST(TimelineApply, AngleWrapTable)
{
    // Results lie from -180 up to but not including 180, so both 180 and 540 give -180. For
    // 5900010 the nearest multiple of 360 is 5900040, hence -30. An expected value of -1 is a
    // marker for inputs too large to state an exact result; those rows skip the direct comparison.
    const struct {
        float in, out;
    } table[] = {
        {0, 0}, {90, 90}, {-90, -90}, {179.5f, 179.5f}, {180, -180}, {-180, -180}, {190, -170}, {-190, 170},
        {540, -180}, {725, 5}, {-725, -5}, {5.9e6f + 10, -30},
        {3e9f, 120}, {-3e9f, -120}, {1e30f, -1}, {-1e30f, -1},
    };
    for (const auto& c : table) {
        const float w = timeline_wrap_angle(c.in);
        EXPECT_GE(w, -180.0f) << c.in;
        EXPECT_LE(w, 180.0f) << c.in;
        if (c.out != -1) {
            EXPECT_NEAR(w, c.out, 1e-3f) << c.in;
        }
        // Wrapping may only remove whole turns, so the difference from the input must be close to
        // a multiple of 360. The allowance grows with the input, since large floats are coarser:
        // 0.001 degrees for ordinary angles, 3 degrees for 3e9.
        EXPECT_NEAR(std::remainder(static_cast<double>(w) - c.in, 360.0), 0, 1e-3 * std::max(1.0f, std::fabs(c.in) * 1e-6f))
            << c.in;
    }
    // NaN and infinity have no angle to wrap to, so both must come out as NaN.
    EXPECT_TRUE(std::isnan(timeline_wrap_angle(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(timeline_wrap_angle(std::numeric_limits<float>::infinity())));
}

TEST(Animations, ApplyWrapsLoopsAndPassesEvents)
{
    Stage stage;
    Skeleton* s = stage.s;
    // The animation lasts 2 seconds with a rotation from 0 to 100 over that time and one event at
    // 1.5. Expected rotations are therefore 50 for each second of wrapped time.
    Animation* animation = animation_create("walk", 2);
    animation->duration = 2;
    ValueTimeline* rotate = value_timeline_create(TIMELINE_ROTATE, 2);
    rotate->target_index = 0;
    rotate_timeline_set_key(rotate, 0, 0, 0);
    rotate_timeline_set_key(rotate, 1, 2, 100);
    EventTimeline* events = event_timeline_create(1);
    events->kind = TIMELINE_EVENT;
    event_timeline_set_key(events, 0, event_create(1.5f, nullptr));
    // The animation takes over both timelines, so they are not disposed one by one;
    // animation_destroy ends their life.
    animation->timelines[0] = rotate;
    animation->timelines[1] = events;
    FiredEvents* fired = grow_array_create<Event*>(4);
    // With looping on, both times are wrapped: 4.5 becomes 0.5 and 5 becomes 1. Wrapping only the
    // current time would look like a loop and fire the event at 1.5 by mistake.
    animation_apply(animation, s, 4.5f, 5, true, fired, 1, BLEND_SETUP, DIRECTION_IN);
    EXPECT_NEAR(s->bones[0]->rotation, 50, 1e-4f) << "time 5 wraps to 1";
    EXPECT_EQ(fired->size, 0) << "0.5 to 1: before the event";
    // The span is now 1 to 1.75, which contains the event.
    animation_apply(animation, s, 5, 5.75f, true, fired, 1, BLEND_SETUP, DIRECTION_IN);
    EXPECT_EQ(fired->size, 1);
    // The list is not cleared between calls, so an unchanged size means that no event was added.
    animation_apply(animation, s, 5.75f, 6.25f, true, fired, 1, BLEND_SETUP, DIRECTION_IN);
    EXPECT_EQ(fired->size, 1) << "1.75 to 0.25 wraps past the end without the event";
    // Without looping, time 7 stays past the last key and the rotation holds at 100. The span from
    // 0 to 7 contains the event once, which brings the total to 2.
    animation_apply(animation, s, 0, 7, false, fired, 1, BLEND_SETUP, DIRECTION_IN);
    EXPECT_NEAR(s->bones[0]->rotation, 100, 1e-4f) << "without loop: the last key";
    EXPECT_EQ(fired->size, 2);
    // The list holds pointers to events owned by the animation, so it is given up before the
    // animation is destroyed.
    grow_array_dispose(fired);
    animation_destroy(animation);
    // Destroying a null animation must be harmless.
    animation_destroy(nullptr);
}

} // namespace
