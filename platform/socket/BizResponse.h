#pragma once

#include "login.pb.h"
#include "persona.pb.h"
#include "privilege.pb.h"

#include <string>
#include <vector>

// The record of LoginService's synchronous requests. Which members are filled depends on the
// request; with status 0 they are complete.
//  - sign-in (GetInfoWithPwd, GetInfoWithoutPwd): tokenRsp (also on status 1, with the refusing
//    result), artistInfoRsp and privilegeRsp; the receiver releases the record.
//  - channel ban list (GetChannelBanList): bannedRoomIds; the record stays the library's.
//  - going live (GoToLive): pushUrl, preferredPushUrl and subCode (statuses 1 and 2); the
//    receiver releases the record.
//  - SMS code (GetPhoneCode): nothing; the record stays the library's.
class BizResponse
{
public:
    login_protos::GetTokenRsp tokenRsp;
    // Why a request failed, for logs (never holds request data).
    std::string errorText;
    persona_protos::GetArtistInfoRsp artistInfoRsp;
    privilege_protos::QueryUUIDPrivilegeRsp privilegeRsp;

    std::vector<int> bannedRoomIds;

    std::string pushUrl;
    std::string preferredPushUrl;
    int subCode = 0;
};
