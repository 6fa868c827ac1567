/*
 * Turns one touching point into a soft ODE contact joint. Spring and damping become ERP and CFM,
 * these are checked along with the geometry, and the filled dContact goes through the replaceable
 * maker pointer. The default maker needs g_world and g_contact_group set up beforehand.
 */
#include "bike/physics/contact.h"

#include <cassert>
#include <cmath>

#include "bike/physics/world.h"
#include "bike/physics/race_clock.h"

ContactJointMaker g_contact_joint_maker = contact_joint_make_in_world;

dJointID contact_joint_make_in_world(const dContact *contact, dBodyID body1, dBodyID body2,
                                     dJointFeedback *feedback)
{
    dJointID joint = dJointCreateContact(g_world, g_contact_group, contact);
    dJointAttach(joint, body1, body2);
    // ODE keeps this pointer and writes through it while stepping, so the record must outlive the
    // joint.
    if (feedback)
        dJointSetFeedback(joint, feedback);
    return joint;
}

void contact_soft_parameters(double k, double c, double *erp, double *cfm)
{
    // k = 2500 and c = 250 give hk = 19.53, CFM 0.00371 and ERP 0.0725.
    double hk = TICK_SECONDS * k;
    *cfm = 1.0 / (hk + c);
    *erp = hk * *cfm;
}

static int finite_all(const float *v, int count)
{
    for (int i = 0; i < count; i++) {
        if (!std::isfinite(v[i]))
            return 0;
    }
    return 1;
}

int contact_joint_add(dBodyID body1, dBodyID body2, const float pos[3], const float normal[3], float depth, float mu,
                      float k, float c, const float *fdir1, dJointFeedback *feedback)
{
    double erp = 0, cfm = 0;
    contact_soft_parameters(k, c, &erp, &cfm);
    // k and c both 0 divide by zero above, so the derived values are tested too.
    int ok = finite_all(pos, 3) && finite_all(normal, 3) && std::isfinite(depth) && std::isfinite(mu) &&
             std::isfinite(erp) && std::isfinite(cfm) && (!fdir1 || finite_all(fdir1, 3));
    assert(ok && "contact from non-finite numbers");
    if (!ok)
        return 0;
    dContact contact{};
    contact.surface.mode = CONTACT_MODE_SOFT;
    contact.surface.mu = mu;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = pos[i];
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    if (fdir1) {
        // Without this flag ODE ignores fdir1.
        contact.surface.mode |= dContactFDir1;
        for (int i = 0; i < 3; i++)
            contact.fdir1[i] = fdir1[i];
    }
    return g_contact_joint_maker(&contact, body1, body2, feedback) != nullptr;
}
